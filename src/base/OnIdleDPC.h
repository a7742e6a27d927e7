// A reference-counted deferred call for the idle handler, with a name for tracing.
#pragma once

#include "base/DeferredProcCall.h"
#include "base/RefCount.h"

#include <string>

class COnIdleDPC : public CDeferredProcCall, public CRefCount<COnIdleDPC> {
public:
    // Drops one reference; the call is deleted at zero.
    void Release() override { CRefCount<COnIdleDPC>::Release(); }
    virtual const std::u16string& GetName() const { return m_name; }

protected:
    // Starts with no references: posting takes the first.
    explicit COnIdleDPC(std::u16string name) : m_name(std::move(name)) {}

private:
    std::u16string m_name;
};
