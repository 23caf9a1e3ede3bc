// An allocation failed.
#pragma once

#include "framework/CException.h"

// Carries a fixed description for failed allocations, which AfxThrowMemoryException throws by
// value.
class CMemoryException : public CException {
public:
    CMemoryException() : CException("out of memory") {}
};

[[noreturn]] inline void AfxThrowMemoryException() { throw CMemoryException(); }
