// A request the framework does not offer (an unsupported type or mode).
#pragma once

#include <string>
#include <utility>

#include "framework/CException.h"

class CNotSupportedException : public CException {
public:
    CNotSupportedException() : CException("operation not supported") {}
    explicit CNotSupportedException(std::string text) : CException(std::move(text)) {}
};

[[noreturn]] inline void AfxThrowNotSupportedException() { throw CNotSupportedException(); }
