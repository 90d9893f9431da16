// Read (and, for tests, write) access to the inner state of the main window, its styled
// controls and the About box, for tesvano-drive and the window's tests. The classes
// name this struct as a friend; the system's own code never uses it.
#pragma once

#include "ui/about_dialog.h"
#include "ui/converter_dialog.h"
#include "ui/my_edit.h"
#include "ui/static_link.h"

// Gives tools and tests access to private members of the main dialog, the About box, links and
// edit controls. Accessors that return a non-const reference hand out the live member, so a write
// changes the object at once, and the accessor itself sends no message and updates no control. The
// ones that return by value give a copy of a handle, colour or flag. A reference to an object's
// member must not be used after that object is gone.
struct ConverterDialogProbe {
    static CStatusBarCtrl& StatusBar(ConverterDialog& d) { return d.statusBar; }
    static BOOL& StopRequested(ConverterDialog& d) { return d.stopRequested; }
    static HWND& PlayerWindow(ConverterDialog& d) { return d.playerWindow; }
    static BOOL& ShutdownWhenDone(ConverterDialog& d) { return d.shutdownWhenDone; }
    static BOOL& SaveAudio(ConverterDialog& d) { return d.saveAudio; }
    static BOOL& SuppressDurationWarning(ConverterDialog& d) { return d.suppressDurationWarning; }
    static CString& SourcePath(ConverterDialog& d) { return d.sourcePath; }
    static CString& OutputPath(ConverterDialog& d) { return d.outputPath; }
    static HICON MainIcon(ConverterDialog& d) { return d.mainIcon; }
    static com::Ptr<IBaseFilter>& VideoCompressor(ConverterDialog& d) { return d.videoCompressor; }
    static com::Ptr<IBaseFilter>& AudioCompressor(ConverterDialog& d) { return d.audioCompressor; }
    static CStaticLink& SponsorLink(ConverterDialog& d) { return d.sponsorLink; }
    static CComboBox& VideoList(ConverterDialog& d) { return d.videoCompressorList; }
    static CComboBox& AudioList(ConverterDialog& d) { return d.audioCompressorList; }
    static CProgressCtrl& Progress(ConverterDialog& d) { return d.progressBar; }
    // Returns a reference to the array itself, so sizeof at the caller still gives 200 and not the
    // size of a pointer. The 200 must match the member's declaration, or this does not compile.
    static char (&WorkingFolder(ConverterDialog& d))[200] { return d.workingFolder; }
    static DWORD& ElapsedSeconds(ConverterDialog& d) { return d.elapsedSeconds; }
    static ULONGLONG& FreeBytes(ConverterDialog& d) { return d.freeBytes; }

    static CStaticLink& WebLink(AboutDialog& a) { return a.webLink; }

    static COLORREF LinkColor(const CStaticLink& l) { return l.linkColor; }
    static bool Hovering(const CStaticLink& l) { return l.hovering; }
    static HFONT LinkFont(const CStaticLink& l) { return l.linkFont; }
    // A static member of the class, so it needs no link object, and a change made here is seen by
    // all links in the process.
    static HCURSOR& LinkCursor() { return CStaticLink::linkCursor; }
    static bool& LinkCursorTried() { return CStaticLink::linkCursorTried; }

    static COLORREF TextColor(const CMyEdit& e) { return e.textColor; }
    static COLORREF BackColor(const CMyEdit& e) { return e.backColor; }
    static HBRUSH BackBrush(const CMyEdit& e) { return e.backBrush; }
};
