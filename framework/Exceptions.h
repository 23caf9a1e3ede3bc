// The framework's exception family in one include.
#pragma once

#include "framework/CException.h"
#include "framework/CFileException.h"
#include "framework/CMemoryException.h"
#include "framework/CNotSupportedException.h"
#include "framework/COleDispatchException.h"
