// A call to be made later, by whoever runs the list it was added to.
#pragma once

class CDeferredProcCall {
public:
    virtual ~CDeferredProcCall() = default;
    // Does the deferred work.
    virtual void Run() = 0;
    // Called once the call has run or is dropped unrun; deletes the call.
    virtual void Release() { delete this; }

protected:
    CDeferredProcCall() = default;
    CDeferredProcCall(const CDeferredProcCall&) = delete;
    CDeferredProcCall& operator=(const CDeferredProcCall&) = delete;
};
