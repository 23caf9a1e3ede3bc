// Message, command and event tables. Each class that handles messages
// declares its table with DECLARE_MESSAGE_MAP and lists its entries between
// BEGIN_MESSAGE_MAP and END_MESSAGE_MAP; a table falls back on its base
// class's table, and a message that no table takes gets default processing.
//
// An entry holds a small function that unpacks the message's arguments and
// calls the handler, so handlers keep their natural signatures.
#pragma once

#include "platform/base/WinTypes.h"

class CCmdTarget;

using AFX_THUNK = LRESULT (*)(CCmdTarget* target, WPARAM wp, LPARAM lp);

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;  // WM_COMMAND entries match nCode and an id range
    UINT nCode;
    UINT nID;
    UINT nLastID;
    AFX_THUNK pfn;  // null ends the table
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

struct AFX_EVENTSINKMAP_ENTRY {
    UINT nCtrlID;
    long dispid;
    AFX_THUNK pfn;  // null ends the table
};

struct AFX_EVENTSINKMAP {
    const AFX_EVENTSINKMAP* (*pfnGetBaseMap)();
    const AFX_EVENTSINKMAP_ENTRY* lpEntries;
};

// The table macros below keep the layout they are written in.
// clang-format off
#define DECLARE_MESSAGE_MAP()                               \
protected:                                                  \
    static const AFX_MSGMAP* GetThisMessageMap();           \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                       \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                \
        using ThisClass = theClass;                                                  \
        using TheBaseClass = baseClass;                                              \
        static_assert(sizeof(ThisClass) > 0, "a table names a complete class");      \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP()                                                              \
    {0, 0, 0, 0, nullptr}};                                                            \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
    return &messageMap;                                                                \
    }

// ---- entries ------------------------------------------------------------------
#define PELMORA_ENTRY(msg, body) \
    {msg, 0, 0, 0, [](CCmdTarget* t, WPARAM wp, LPARAM lp) -> LRESULT { \
        auto* self = static_cast<ThisClass*>(t); (void)self; (void)wp; (void)lp; body }},

#define ON_WM_PAINT() PELMORA_ENTRY(WM_PAINT, self->OnPaint(); return 0;)
#define ON_WM_SYSCOMMAND() \
    PELMORA_ENTRY(WM_SYSCOMMAND, self->OnSysCommand(static_cast<UINT>(wp), lp); return 0;)
#define ON_WM_QUERYDRAGICON() \
    PELMORA_ENTRY(WM_QUERYDRAGICON, return reinterpret_cast<LRESULT>(self->OnQueryDragIcon());)
#define ON_WM_MOUSEMOVE() \
    PELMORA_ENTRY(WM_MOUSEMOVE, self->OnMouseMove(static_cast<UINT>(wp), CPoint(GET_X_LPARAM(lp), GET_Y_LPARAM(lp))); return 0;)
#define ON_WM_TIMER() PELMORA_ENTRY(WM_TIMER, self->OnTimer(static_cast<UINT>(wp)); return 0;)
#define ON_WM_DESTROY() PELMORA_ENTRY(WM_DESTROY, self->OnDestroy(); return 0;)
#define ON_WM_ACTIVATEAPP() \
    PELMORA_ENTRY(WM_ACTIVATEAPP, self->OnActivateApp(static_cast<BOOL>(wp), static_cast<DWORD>(lp)); return 0;)
#define ON_WM_LBUTTONDOWN() \
    PELMORA_ENTRY(WM_LBUTTONDOWN, self->OnLButtonDown(static_cast<UINT>(wp), CPoint(GET_X_LPARAM(lp), GET_Y_LPARAM(lp))); return 0;)

// A plain handler for any message: LRESULT memberFxn(WPARAM, LPARAM).
#define ON_MESSAGE(message, memberFxn) PELMORA_ENTRY(message, return self->memberFxn(wp, lp);)

#define ON_COMMAND(id, memberFxn) \
    {WM_COMMAND, 0, static_cast<UINT>(id), static_cast<UINT>(id), \
     [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT { static_cast<ThisClass*>(t)->memberFxn(); return 0; }},
#define ON_CONTROL(code, id, memberFxn) \
    {WM_COMMAND, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id), \
     [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT { static_cast<ThisClass*>(t)->memberFxn(); return 0; }},
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_CBN_DROPDOWN(id, memberFxn) ON_CONTROL(CBN_DROPDOWN, id, memberFxn)
#define ON_CBN_CLOSEUP(id, memberFxn) ON_CONTROL(CBN_CLOSEUP, id, memberFxn)

// ---- control events ------------------------------------------------------------
#define DECLARE_EVENTSINK_MAP()                                  \
protected:                                                       \
    static const AFX_EVENTSINKMAP* GetThisEventSinkMap();        \
    const AFX_EVENTSINKMAP* GetEventSinkMap() const override;

#define BEGIN_EVENTSINK_MAP(theClass, baseClass)                                             \
    const AFX_EVENTSINKMAP* theClass::GetEventSinkMap() const { return GetThisEventSinkMap(); } \
    const AFX_EVENTSINKMAP* theClass::GetThisEventSinkMap() {                                \
        using ThisClass = theClass;                                                          \
        using TheBaseClass = baseClass;                                                      \
        static_assert(sizeof(ThisClass) > 0, "a table names a complete class");              \
        static const AFX_EVENTSINKMAP_ENTRY _eventEntries[] = {

#define END_EVENTSINK_MAP()                                                                  \
    {0, 0, nullptr}};                                                                        \
    static const AFX_EVENTSINKMAP eventMap = {&TheBaseClass::GetThisEventSinkMap, &_eventEntries[0]}; \
    return &eventMap;                                                                        \
    }

// Parameter descriptions: one type code a parameter, as property calls and
// event entries list them. Events without parameters (VTS_NONE) are the only
// kind the program sinks.
#define VTS_NONE ""
#define VTS_I2 "\x02"
#define VTS_I4 "\x03"
#define VTS_BOOL "\x0B"
#define VTS_VARIANT "\x0C"
#define VTS_BSTR "\x0E"  // a narrow string, which the call turns into the control's string
#define ON_EVENT(theClass, id, dispid, memberFxn, params) \
    {static_cast<UINT>(id), static_cast<long>(dispid), \
     [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT { static_cast<theClass*>(t)->memberFxn(); return 0; }},
// clang-format on
