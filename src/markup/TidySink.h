// CTidySink: the libtidy output sink that collects the cleaned document in blocks.
#pragma once

#include "markup/Tidy.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CTidySink : public Tidy::Sink {
public:
    // Appends the byte; zero bytes are skipped so the text never carries a NUL.
    void PutByte(uint8_t byte) override {
        if (byte == 0)
            return;
        if (m_blocks.empty() || m_blocks.back().size() == kBlockSize) {
            m_blocks.emplace_back();
            m_blocks.back().reserve(kBlockSize);
        }
        m_blocks.back().push_back(byte);
    }

    // Everything written so far, in one piece, into out (replacing its content); the blocks are
    // freed as they are copied. Meant for after libtidy's document is gone: the output grows in
    // blocks of fixed size while libtidy's tree is alive, so it never needs a doubled copy or
    // slack of a guessed size beside it.
    void MoveTo(std::vector<uint8_t>& out) {
        size_t total = 0;
        for (const std::vector<uint8_t>& block : m_blocks)
            total += block.size();
        out.clear();
        out.reserve(total);
        for (std::vector<uint8_t>& block : m_blocks) {
            out.insert(out.end(), block.begin(), block.end());
            std::vector<uint8_t>().swap(block);
        }
        m_blocks.clear();
    }

private:
    static constexpr size_t kBlockSize = 64 * 1024;
    std::vector<std::vector<uint8_t>> m_blocks;
};
