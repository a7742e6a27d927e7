// CTidySink: the libtidy output sink that collects the cleaned document in a byte vector.
#pragma once

#include "markup/Tidy.h"

#include <cstdint>
#include <vector>

class CTidySink : public Tidy::Sink {
public:
    explicit CTidySink(std::vector<uint8_t>& out) : m_out(out) {}

    // Appends the byte; zero bytes are skipped so the text never carries a NUL.
    void PutByte(uint8_t byte) override {
        if (byte != 0)
            m_out.push_back(byte);
    }

private:
    std::vector<uint8_t>& m_out;
};
