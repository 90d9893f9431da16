// The framework's one header for the system's code: application, windows, dialogs,
// controls, data exchange, message tables, drawing, file dialogs, resources and the
// Windows calls beneath them. No Qt type appears behind it.
#pragma once

#include "platform/mfc/afx_app.h"
#include "platform/mfc/afx_controls.h"
#include "platform/mfc/afx_dialog.h"
#include "platform/mfc/afx_filedialog.h"
#include "platform/mfc/afx_gdi.h"
#include "platform/mfc/afx_msgmap.h"
#include "platform/mfc/afx_object.h"
#include "platform/mfc/afx_wnd.h"
#include "platform/mfc/afxstr.h"
#include "platform/mfc/drop_files.h"
#include "platform/mfc/resources.h"
#include "platform/mfc/winuser.h"
#include "platform/win32/codepage.h"
#include "platform/win32/files.h"
#include "platform/win32/last_error.h"
#include "platform/win32/module.h"
#include "platform/win32/profile.h"
#include "platform/win32/shell.h"
#include "platform/win32/types.h"
#include "platform/win32/user_constants.h"
