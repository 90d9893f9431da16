// AboutDialog: the modal About box (template 103) with the program's icon, name and
// version, the rights notice and the maker's web address as a live link.
#pragma once

#include "platform/mfc/afxwin.h"
#include "ui/static_link.h"

class AboutDialog : public CDialog {
  public:
    explicit AboutDialog(CWnd* parent = nullptr);

  protected:
    BOOL OnInitDialog() override;

  private:
    CStaticLink webLink;

    friend struct ConverterDialogProbe;
};
