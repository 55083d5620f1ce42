// Executable memory for tests that run emitted code.
#pragma once

#include <gtest/gtest.h>

#include "platform/execmem.h"
#include "recompiler/emitter/x86_emit.h"

class ExecCode {
public:
    static constexpr std::size_t size = 0x40000;

    ExecCode() : base_(static_cast<u8*>(execMemAlloc(nullptr, size))) {}
    ~ExecCode() { execMemFree(base_, size); }
    ExecCode(const ExecCode&) = delete;
    ExecCode& operator=(const ExecCode&) = delete;

    u8* base() const { return base_; }
    // Starts again at the beginning, overwriting what was emitted before.
    void rewind() { next_ = nullptr; }

    // Starts a new function at the next 16-byte boundary; returns its entry.
    u8* begin() {
        u8* entry = next_ ? next_ : base_;
        x86SetEmitCursor(entry);
        return entry;
    }
    // Ends the function that begin() started (after its RET has been emitted).
    void end() {
        next_ = reinterpret_cast<u8*>((reinterpret_cast<std::uintptr_t>(x86EmitCursor) + 15) & ~std::uintptr_t{15});
        EXPECT_LT(static_cast<std::size_t>(next_ - base_), size);
    }

    template <typename Result = void>
    static Result call(const u8* entry) {
        return reinterpret_cast<Result (*)()>(const_cast<u8*>(entry))();
    }

private:
    u8* base_;
    u8* next_ = nullptr;
};
