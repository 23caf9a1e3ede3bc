// CMSComm: the window class that wraps the communications control (class id
// {648A5600-2C6E-101B-82B6-000000000014}). All state of the channel lives in
// the control; each accessor is one property call, which throws
// COleDispatchException when the control refuses it.
#pragma once

#include "framework/Afx.h"

class CMSComm : public CWnd {
    DECLARE_DYNCREATE(CMSComm)

public:
    CMSComm();
    ~CMSComm() override;

    // The control's class id.
    static LPCTSTR GetClsid();

    // Creates the control by its class id; the window-class name and the
    // creation context are not used.
    BOOL Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                UINT nID, void* pContext = nullptr) override;

    // Opens the port when it is closed, then hands the text to the control,
    // which puts exactly its characters on the line.
    void SendCommand(LPCTSTR text);

    // ---- properties ----------------------------------------------------------------
    BOOL GetCDHolding();
    void SetCDHolding(BOOL propVal);
    LONG GetCommID();
    void SetCommID(LONG propVal);
    short GetCommPort();
    void SetCommPort(short propVal);
    BOOL GetCTSHolding();
    void SetCTSHolding(BOOL propVal);
    BOOL GetDSRHolding();
    void SetDSRHolding(BOOL propVal);
    BOOL GetDTREnable();
    void SetDTREnable(BOOL propVal);
    LONG GetCommEvent();
    void SetCommEvent(LONG propVal);
    short GetHandshaking();
    void SetHandshaking(short propVal);
    short GetInBufferSize();
    void SetInBufferSize(short propVal);
    BOOL GetBreak();
    void SetBreak(BOOL propVal);
    short GetInBufferCount();
    void SetInBufferCount(short propVal);
    BOOL GetNullDiscard();
    void SetNullDiscard(BOOL propVal);
    short GetOutBufferSize();
    void SetOutBufferSize(short propVal);
    short GetOutBufferCount();
    void SetOutBufferCount(short propVal);
    CString GetSettings();
    void SetSettings(LPCTSTR lpszNewValue);
    BOOL GetPortOpen();
    void SetPortOpen(BOOL propVal);
    short GetRThreshold();
    void SetRThreshold(short propVal);
    BOOL GetRTSEnable();
    void SetRTSEnable(BOOL propVal);
    CString GetParityReplace();
    void SetParityReplace(LPCTSTR lpszNewValue);
    short GetSThreshold();
    void SetSThreshold(short propVal);
    VARIANT GetOutput();
    void SetOutput(const VARIANT& newValue);
    VARIANT GetInput();
    void SetInput(const VARIANT& newValue);
    short GetInputLen();
    void SetInputLen(short propVal);
    BOOL GetEOFEnable();
    void SetEOFEnable(BOOL propVal);
    LONG GetInputMode();
    void SetInputMode(LONG propVal);

    // ---- beyond the control's own properties ------------------------------------------
    // While true, what SendCommand writes is steering: on a saturated line
    // the control drops such a command (and counts it) rather than let it
    // wait behind more than half a second of others.
    BOOL GetDropLateOutput();
    void SetDropLateOutput(BOOL propVal);
    // Steering that still waits to be sent is no longer wanted (the hand let
    // go): the control drops it, and counts it as it counts late steering.
    void DropQueuedSteering();
    // While true, what SendCommand writes comes from the game controller:
    // the status strip names it so.
    BOOL GetFromGamepad();
    void SetFromGamepad(BOOL propVal);
};
