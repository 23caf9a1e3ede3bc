// Everything the program's classes are written against, in one include.
#pragma once

#include "framework/CComboBox.h"
#include "framework/CDC.h"
#include "framework/CDataExchange.h"
#include "framework/CDialog.h"
#include "framework/CEdit.h"
#include "framework/CFile.h"
#include "framework/CMenu.h"
#include "framework/CString.h"
#include "framework/CWinApp.h"
#include "framework/CWnd.h"
#include "framework/Exceptions.h"
#include "framework/Geometry.h"
#include "framework/Variant.h"
