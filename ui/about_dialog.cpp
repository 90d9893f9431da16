// The About box, and the main window's two ways of opening it: the "相关帮助(&H)" button
// and the About system command.
#include "ui/about_dialog.h"

#include "ui/converter_dialog.h"
#include "ui/links.h"
#include "ui/resource_ids.h"

AboutDialog::AboutDialog(CWnd* parent) : CDialog(IDD_ABOUTBOX, parent), webLink(nullptr, false) {}

BOOL AboutDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    webLink.linkTarget.text = links::kMakerAddress;
    webLink.SubclassDlgItem(IDC_WEB_LINK, this);
    return TRUE;  // focus to the first tab stop, the OK button
}

// Nothing survives from one opening to the next: each opening is a fresh box.
void ConverterDialog::ShowAbout() {
    AboutDialog about(nullptr);
    about.DoModal();
}

void ConverterDialog::OnRelatedHelp() {
    ShowAbout();
}

void ConverterDialog::OnSysCommand(UINT id, LPARAM lParam) {
    if ((id & 0xFFF0) == IDM_ABOUTBOX)
        ShowAbout();
    else
        CDialog::OnSysCommand(id, lParam);
}
