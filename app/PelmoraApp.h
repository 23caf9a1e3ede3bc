// The application class. Its one object lives in Pelmora.cpp.
#pragma once

#include "framework/Afx.h"

class CPelmoraApp : public CWinApp {
public:
    CPelmoraApp();
    ~CPelmoraApp() override;
    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};
