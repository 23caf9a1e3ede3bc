/*
 * Wraps the communications control's properties as typed get and set pairs, with no copy of a
 * value kept here. A getter has InvokeHelper fill a fresh local under the property's dispatch id
 * and returns it; a setter passes the new value as a variable argument, described by a VTS_ byte
 * string. Create has to succeed before these calls have a control to talk to. SendCommand is built
 * on the pairs: it makes sure the port is open, then writes the text as output.
 */
#include "comm/MSComm.h"

IMPLEMENT_DYNCREATE(CMSComm, CWnd)

namespace {
const char kClsid[] = "{648A5600-2C6E-101B-82B6-000000000014}";
}

CMSComm::CMSComm() = default;
CMSComm::~CMSComm() = default;

LPCTSTR CMSComm::GetClsid() { return kClsid; }

BOOL CMSComm::Create(LPCTSTR, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID,
                     void*) {
    // The result of CreateControl is passed on as it is, so a caller has to check for FALSE before
    // using a property.
    return CreateControl(GetClsid(), lpszWindowName, dwStyle, rect, pParentWnd, nID);
}

void CMSComm::SendCommand(LPCTSTR text) {
    // The control is asked on each command, so a port closed in between is opened again by the
    // next one, and it is left open afterwards. If opening throws, nothing is sent. On a closed
    // port the calls are a get of 0x14, a put of TRUE to 0x14 and a put of the text to 0x19; on an
    // open port the middle one falls away.
    if (!GetPortOpen()) SetPortOpen(TRUE);
    // SetOutput takes a VARIANT, so the text is wrapped as a string variant. The local owns that
    // string and frees it on leaving, also when SetOutput throws, and it outlives the call that
    // gets its address.
    COleVariant command(text);
    SetOutput(command);
}

// ---- properties ------------------------------------------------------------------------

BOOL CMSComm::GetCDHolding() {
    // The local is a full BOOL since InvokeHelper, as in MFC, writes a BOOL for VT_BOOL; a
    // two-byte VARIANT_BOOL in its place would be overrun. The type constant and the local have to
    // agree in every getter, as the compiler sees only a void pointer.
    BOOL result = FALSE;
    InvokeHelper(0x1, DISPATCH_PROPERTYGET, VT_BOOL, &result, nullptr);
    return result;
}

void CMSComm::SetCDHolding(BOOL propVal) {
    // The compiler does not check the value against parms: the VTS_ type has to match propVal here
    // and in the other setters, or the argument is read wrongly. VT_EMPTY with a null result
    // pointer says that a put returns nothing.
    static const BYTE parms[] = VTS_BOOL;
    InvokeHelper(0x1, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, parms, propVal);
}

LONG CMSComm::GetCommID() {
    LONG result = 0;
    // The ids belong to the control and have gaps (0x1, 0x3, 0x4, 0x5, 0x7), so they must not be
    // renumbered in sequence; a getter and its setter have to name the same one.
    InvokeHelper(0x3, DISPATCH_PROPERTYGET, VT_I4, &result, nullptr);
    return result;
}

void CMSComm::SetCommID(LONG propVal) {
    static const BYTE parms[] = VTS_I4;
    InvokeHelper(0x3, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, parms, propVal);
}

short CMSComm::GetCommPort() {
    short result = 0;
    InvokeHelper(0x4, DISPATCH_PROPERTYGET, VT_I2, &result, nullptr);
    return result;
}

void CMSComm::SetCommPort(short propVal) {
    static const BYTE parms[] = VTS_I2;
    InvokeHelper(0x4, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, parms, propVal);
}

BOOL CMSComm::GetCTSHolding() {
    BOOL result = FALSE;
    InvokeHelper(0x5, DISPATCH_PROPERTYGET, VT_BOOL, &result, nullptr);
    return result;
}

void CMSComm::SetCTSHolding(BOOL propVal) {
    static const BYTE parms[] = VTS_BOOL;
    InvokeHelper(0x5, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, parms, propVal);
}

BOOL CMSComm::GetDSRHolding() {
    BOOL result = FALSE;
    InvokeHelper(0x7, DISPATCH_PROPERTYGET, VT_BOOL, &result, nullptr);
    return result;
}

void CMSComm::SetDSRHolding(BOOL propVal) {
    static const BYTE parms[] = VTS_BOOL;
    InvokeHelper(0x7, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, parms, propVal);
}

BOOL CMSComm::GetDTREnable() {
    BOOL result = FALSE;
    InvokeHelper(0x9, DISPATCH_PROPERTYGET, VT_BOOL, &result, nullptr);
    return result;
}

void CMSComm::SetDTREnable(BOOL propVal) {
    static const BYTE parms[] = VTS_BOOL;
    InvokeHelper(0x9, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, parms, propVal);
}

LONG CMSComm::GetCommEvent() {
    LONG result = 0;
    InvokeHelper(0xa, DISPATCH_PROPERTYGET, VT_I4, &result, nullptr);
    return result;
}

void CMSComm::SetCommEvent(LONG propVal) {
    static const BYTE parms[] = VTS_I4;
    InvokeHelper(0xa, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, parms, propVal);
}

short CMSComm::GetHandshaking() {
    short result = 0;
    InvokeHelper(0xb, DISPATCH_PROPERTYGET, VT_I2, &result, nullptr);
    return result;
}

void CMSComm::SetHandshaking(short propVal) {
    static const BYTE parms[] = VTS_I2;
    InvokeHelper(0xb, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, parms, propVal);
}

short CMSComm::GetInBufferSize() {
    short result = 0;
    InvokeHelper(0xc, DISPATCH_PROPERTYGET, VT_I2, &result, nullptr);
    return result;
}

void CMSComm::SetInBufferSize(short propVal) {
    static const BYTE parms[] = VTS_I2;
    InvokeHelper(0xc, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, parms, propVal);
}

BOOL CMSComm::GetBreak() {
    BOOL result = FALSE;
    InvokeHelper(0xd, DISPATCH_PROPERTYGET, VT_BOOL, &result, nullptr);
    return result;
}

void CMSComm::SetBreak(BOOL propVal) {
    static const BYTE parms[] = VTS_BOOL;
    InvokeHelper(0xd, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, parms, propVal);
}

short CMSComm::GetInBufferCount() {
    short result = 0;
    InvokeHelper(0xe, DISPATCH_PROPERTYGET, VT_I2, &result, nullptr);
    return result;
}

void CMSComm::SetInBufferCount(short propVal) {
    static const BYTE parms[] = VTS_I2;
    InvokeHelper(0xe, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, parms, propVal);
}

BOOL CMSComm::GetNullDiscard() {
    BOOL result = FALSE;
    InvokeHelper(0x10, DISPATCH_PROPERTYGET, VT_BOOL, &result, nullptr);
    return result;
}

void CMSComm::SetNullDiscard(BOOL propVal) {
    static const BYTE parms[] = VTS_BOOL;
    InvokeHelper(0x10, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, parms, propVal);
}

short CMSComm::GetOutBufferSize() {
    short result = 0;
    InvokeHelper(0x11, DISPATCH_PROPERTYGET, VT_I2, &result, nullptr);
    return result;
}

void CMSComm::SetOutBufferSize(short propVal) {
    static const BYTE parms[] = VTS_I2;
    InvokeHelper(0x11, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, parms, propVal);
}

short CMSComm::GetOutBufferCount() {
    short result = 0;
    InvokeHelper(0x12, DISPATCH_PROPERTYGET, VT_I2, &result, nullptr);
    return result;
}

void CMSComm::SetOutBufferCount(short propVal) {
    static const BYTE parms[] = VTS_I2;
    InvokeHelper(0x12, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, parms, propVal);
}

CString CMSComm::GetSettings() {
    CString result;
    // For VT_BSTR the target is a CString, which InvokeHelper fills from the returned string, so
    // there is no BSTR to free here.
    InvokeHelper(0x13, DISPATCH_PROPERTYGET, VT_BSTR, &result, nullptr);
    return result;
}

void CMSComm::SetSettings(LPCTSTR lpszNewValue) {
    static const BYTE parms[] = VTS_BSTR;
    // The plain text pointer goes in as it is; VTS_BSTR has InvokeHelper make the BSTR for the
    // call.
    InvokeHelper(0x13, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, parms, lpszNewValue);
}

BOOL CMSComm::GetPortOpen() {
    BOOL result = FALSE;
    InvokeHelper(0x14, DISPATCH_PROPERTYGET, VT_BOOL, &result, nullptr);
    return result;
}

void CMSComm::SetPortOpen(BOOL propVal) {
    static const BYTE parms[] = VTS_BOOL;
    InvokeHelper(0x14, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, parms, propVal);
}

short CMSComm::GetRThreshold() {
    short result = 0;
    InvokeHelper(0x15, DISPATCH_PROPERTYGET, VT_I2, &result, nullptr);
    return result;
}

void CMSComm::SetRThreshold(short propVal) {
    static const BYTE parms[] = VTS_I2;
    InvokeHelper(0x15, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, parms, propVal);
}

BOOL CMSComm::GetRTSEnable() {
    BOOL result = FALSE;
    InvokeHelper(0x16, DISPATCH_PROPERTYGET, VT_BOOL, &result, nullptr);
    return result;
}

void CMSComm::SetRTSEnable(BOOL propVal) {
    static const BYTE parms[] = VTS_BOOL;
    InvokeHelper(0x16, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, parms, propVal);
}

CString CMSComm::GetParityReplace() {
    CString result;
    InvokeHelper(0x17, DISPATCH_PROPERTYGET, VT_BSTR, &result, nullptr);
    return result;
}

void CMSComm::SetParityReplace(LPCTSTR lpszNewValue) {
    static const BYTE parms[] = VTS_BSTR;
    InvokeHelper(0x17, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, parms, lpszNewValue);
}

short CMSComm::GetSThreshold() {
    short result = 0;
    InvokeHelper(0x18, DISPATCH_PROPERTYGET, VT_I2, &result, nullptr);
    return result;
}

void CMSComm::SetSThreshold(short propVal) {
    static const BYTE parms[] = VTS_I2;
    InvokeHelper(0x18, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, parms, propVal);
}

VARIANT CMSComm::GetOutput() {
    VARIANT result;
    // A VARIANT has no constructor, so its type tag is undefined until this call. It is returned
    // by value and not cleared here, so the caller of this getter, and of GetInput, has to release
    // what it holds.
    VariantInit(&result);
    InvokeHelper(0x19, DISPATCH_PROPERTYGET, VT_VARIANT, &result, nullptr);
    return result;
}

void CMSComm::SetOutput(const VARIANT& newValue) {
    static const BYTE parms[] = VTS_VARIANT;
    // VTS_VARIANT expects a pointer to a VARIANT, hence the address; the structure itself would
    // not match. The caller still owns newValue.
    InvokeHelper(0x19, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, parms, &newValue);
}

VARIANT CMSComm::GetInput() {
    VARIANT result;
    VariantInit(&result);
    InvokeHelper(0x1a, DISPATCH_PROPERTYGET, VT_VARIANT, &result, nullptr);
    return result;
}

void CMSComm::SetInput(const VARIANT& newValue) {
    static const BYTE parms[] = VTS_VARIANT;
    InvokeHelper(0x1a, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, parms, &newValue);
}

short CMSComm::GetInputLen() {
    short result = 0;
    InvokeHelper(0x1b, DISPATCH_PROPERTYGET, VT_I2, &result, nullptr);
    return result;
}

void CMSComm::SetInputLen(short propVal) {
    static const BYTE parms[] = VTS_I2;
    InvokeHelper(0x1b, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, parms, propVal);
}

BOOL CMSComm::GetEOFEnable() {
    BOOL result = FALSE;
    InvokeHelper(0x1c, DISPATCH_PROPERTYGET, VT_BOOL, &result, nullptr);
    return result;
}

void CMSComm::SetEOFEnable(BOOL propVal) {
    static const BYTE parms[] = VTS_BOOL;
    InvokeHelper(0x1c, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, parms, propVal);
}

LONG CMSComm::GetInputMode() {
    LONG result = 0;
    InvokeHelper(0x1d, DISPATCH_PROPERTYGET, VT_I4, &result, nullptr);
    return result;
}

void CMSComm::SetInputMode(LONG propVal) {
    static const BYTE parms[] = VTS_I4;
    InvokeHelper(0x1d, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, parms, propVal);
}

BOOL CMSComm::GetDropLateOutput() {
    BOOL result = FALSE;
    InvokeHelper(0x100, DISPATCH_PROPERTYGET, VT_BOOL, &result, nullptr);
    return result;
}

void CMSComm::SetDropLateOutput(BOOL propVal) {
    static const BYTE parms[] = VTS_BOOL;
    // The setting stays in force until the next put, so it also covers later commands: set it back
    // to FALSE before sending one that must not be dropped.
    InvokeHelper(0x100, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, parms, propVal);
}

BOOL CMSComm::GetFromGamepad() {
    BOOL result = FALSE;
    InvokeHelper(0x102, DISPATCH_PROPERTYGET, VT_BOOL, &result, nullptr);
    return result;
}

void CMSComm::SetFromGamepad(BOOL propVal) {
    static const BYTE parms[] = VTS_BOOL;
    InvokeHelper(0x102, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, parms, propVal);
}

// A put used as an action: no getter here reads 0x101, and the value is TRUE on every call. Unlike
// SetDropLateOutput, which governs commands still to be written, this acts on those already
// waiting.
void CMSComm::DropQueuedSteering() {
    static const BYTE parms[] = VTS_BOOL;
    InvokeHelper(0x101, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, parms, TRUE);
}
