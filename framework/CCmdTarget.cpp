/*
 * Finds handlers by walking a chain of static tables from the object's own class towards its base:
 * the virtual getters supply the first table, and each table's pfnGetBaseMap the next. The first
 * match wins, so a derived class's entry hides its base's entry for the same message, command or
 * event. This class's tables are empty and have no base, which ends the walk.
 */
#include "framework/CCmdTarget.h"

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

namespace {
// Only the terminator: a null pfn is what stops the inner loops below.
const AFX_MSGMAP_ENTRY kNoEntries[] = {{0, 0, 0, 0, nullptr}};
const AFX_EVENTSINKMAP_ENTRY kNoEvents[] = {{0, 0, nullptr}};
}  // namespace

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    static const AFX_MSGMAP map = {nullptr, kNoEntries};
    return &map;
}

const AFX_EVENTSINKMAP* CCmdTarget::GetThisEventSinkMap() {
    static const AFX_EVENTSINKMAP map = {nullptr, kNoEvents};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }
const AFX_EVENTSINKMAP* CCmdTarget::GetEventSinkMap() const { return GetThisEventSinkMap(); }

// WM_COMMAND entries also need a code and an id to tell them apart, so they are passed over here
// and left to OnCmdMsg.
const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(UINT message) const {
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr)
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e && e->pfn; ++e)
            if (e->nMessage == message && message != WM_COMMAND) return e;
    return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT id, int code, WPARAM wp, LPARAM lp) {
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr)
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e && e->pfn; ++e)
            if (e->nMessage == WM_COMMAND && e->nCode == static_cast<UINT>(code) && id >= e->nID && id <= e->nLastID) {
                e->pfn(this, wp, lp);
                // TRUE says that a handler ran, not that it succeeded.
                return TRUE;
            }
    return FALSE;
}

BOOL CCmdTarget::OnEvent(UINT ctrlId, long dispid) {
    for (const AFX_EVENTSINKMAP* map = GetEventSinkMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr)
        for (const AFX_EVENTSINKMAP_ENTRY* e = map->lpEntries; e && e->pfn; ++e)
            if (e->nCtrlID == ctrlId && e->dispid == dispid) {
                e->pfn(this, 0, 0);
                return TRUE;
            }
    return FALSE;
}
