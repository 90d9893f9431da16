// Run-time class records of the framework's classes and message-table dispatch.
#include "platform/mfc/internal.h"

const CRuntimeClass CObject::classCObject = {"CObject", nullptr};
IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    // The terminating entry, with its null pfn, is the only one here, and the null base function
    // below ends the walk through the maps.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const {
    return GetThisMessageMap();
}

// Searches the most derived class's table first, then each base's, and stops at the first match,
// so a derived entry hides a base entry for the same message.
bool CCmdTarget::DispatchFromMap(UINT code, UINT id, AFX_MSGCALL& call) {
    for (const AFX_MSGMAP* map = GetMessageMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn; ++e) {
            if (e->nMessage != call.message) continue;
            // Only WM_COMMAND compares code and identifier, with both ends of the range included:
            // nID 100 and nLastID 105 accept 105 but not 106.
            if (call.message == WM_COMMAND && (e->nCode != code || id < e->nID || id > e->nLastID))
                continue;
            e->pfn(this, call);
            return true;
        }
    }
    return false;
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode) {
    AFX_MSGCALL call;
    call.message = WM_COMMAND;
    call.wParam = MAKELPARAM(static_cast<WORD>(nID), static_cast<WORD>(nCode));
    return DispatchFromMap(static_cast<UINT>(nCode), nID, call) ? TRUE : FALSE;
}
