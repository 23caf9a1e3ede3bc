// The base of every class that receives messages, commands or control events
// through tables.
#pragma once

#include "framework/CObject.h"
#include "framework/MessageMap.h"

class CCmdTarget : public CObject {
    DECLARE_DYNAMIC(CCmdTarget)

public:
    ~CCmdTarget() override = default;

    // Finds a WM_COMMAND entry for (code, id) in this class's tables and runs
    // it. False when no table has one.
    virtual BOOL OnCmdMsg(UINT id, int code, WPARAM wp, LPARAM lp);
    // Runs the event-sink entry for (control id, dispatch id). False when none.
    BOOL OnEvent(UINT ctrlId, long dispid);

    static const AFX_MSGMAP* GetThisMessageMap();
    static const AFX_EVENTSINKMAP* GetThisEventSinkMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
    virtual const AFX_EVENTSINKMAP* GetEventSinkMap() const;

protected:
    CCmdTarget() = default;
    // The first entry for a message (not WM_COMMAND) along the table chain.
    const AFX_MSGMAP_ENTRY* FindMessageEntry(UINT message) const;
};
