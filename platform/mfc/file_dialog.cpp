// File dialogs on a non-native QFileDialog. Qt would read patterns out of the
// parentheses of a filter's description, so the descriptions go into the dialog only as
// names: the file model lists everything and a proxy applies the selected filter's own
// patterns, ignoring case as Windows does.
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDirIterator>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QStandardPaths>
#include <cstring>

#include "platform/mfc/internal.h"
#include "platform/mfc/path_names.h"
#include "platform/win32/codepage.h"
#include "platform/win32/files.h"
#include "platform/win32/seams.h"

using namespace mfc::detail;

// Runs the Open and Save As dialogs and reports the choice through m_ofn and the Get methods. The
// constructor points m_ofn at this object's own buffers. DoModal then takes a path either from a
// seam function, when one is installed, or from the widget that BuildFileDialog makes out of
// m_ofn. Both ways end in ApplyResult, which fills file_ and the offsets that GetFileName and
// GetFileExt use, so those answers describe the new choice only after DoModal has returned IDOK.
IMPLEMENT_DYNAMIC(CFileDialog, CDialog)

namespace {

// One entry of the type list. Its position in the vector equals its position in the combo box, and
// the code relies on that to find the patterns for a chosen description.
struct FilterPair {
    QString description;
    QStringList patterns;
};

// "desc\0pattern\0desc\0pattern\0\0" as m_ofn holds it.
std::vector<FilterPair> ParseFilters(LPCSTR z) {
    std::vector<FilterPair> out;
    if (!z) return out;
    // An empty string where a description should start ends the list. For example
    // "Text\0*.txt;*.log\0\0" gives one pair, "Text" with the patterns "*.txt" and "*.log".
    while (*z) {
        const char* description = z;
        z += std::strlen(z) + 1;
        if (!*z) break;  // a description without a pattern
        const char* pattern = z;
        z += std::strlen(z) + 1;
        FilterPair p;
        p.description = ToQt(description);
        for (const QString& part : ToQt(pattern).split(QLatin1Char(';'), Qt::SkipEmptyParts))
            if (!part.trimmed().isEmpty()) p.patterns << part.trimmed();
        out.push_back(std::move(p));
    }
    return out;
}

bool HasWildcard(const QString& s) {
    return s.contains(QLatin1Char('*')) || s.contains(QLatin1Char('?'));
}

class PatternProxy : public QSortFilterProxyModel {
  public:
    // Replaces the whole set. With an empty list no file passes the filter and only folders remain
    // visible.
    void SetPatterns(const QStringList& patterns) {
        expressions_.clear();
        for (QString p : patterns) {
            // Taken literally, the pattern would demand a dot and hide a name such as README.
            if (p == QLatin1String("*.*")) p = QStringLiteral("*");  // Windows: every file
            // The converted expression is anchored at both ends, so "*.txt" accepts "A.TXT" but
            // not "a.txt.bak".
            expressions_.push_back(
                QRegularExpression(QRegularExpression::wildcardToRegularExpression(p),
                                   QRegularExpression::CaseInsensitiveOption));
        }
        // Makes the proxy test its rows again; without it the view would keep showing the result
        // of the previous patterns.
        invalidateFilter();
    }

  protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        auto* model = qobject_cast<QFileSystemModel*>(sourceModel());
        if (!model) return true;
        const QModelIndex index = model->index(row, 0, parent);
        // Folders pass whatever their name, otherwise the user could not walk into them while a
        // filter such as "*.txt" is active.
        if (model->isDir(index)) return true;
        const QString name = model->fileName(index);
        for (const QRegularExpression& e : expressions_)
            if (e.match(name).hasMatch()) return true;
        return false;
    }

  private:
    std::vector<QRegularExpression> expressions_;
};

// What a dialog must refuse, or ask about, before it takes `path` (absolute, as the
// user chose it, with the default extension added).
enum class Check { Take, Refuse, Ask };
struct Verdict {
    Check check = Check::Take;
    QString text;  // the refusal or the question, as the user is shown it
};

Verdict Judge(const QString& path, bool open, DWORD flags) {
    if (const QString why = PathRefusal(path); !why.isEmpty()) return {Check::Refuse, why};
    const QFileInfo info(path);
    // OFN_FILEMUSTEXIST implies OFN_PATHMUSTEXIST; an open dialog lists only what exists.
    if (!open && (flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) && !info.dir().exists())
        return {Check::Refuse,
                QStringLiteral("路径不存在：\n%1\n请检查路径，或换一个已有的文件夹。")
                    .arg(QDir::toNativeSeparators(info.absolutePath()))};
    // A regular file, or a link to one: what a program writing there would replace.
    if (!open && (flags & OFN_OVERWRITEPROMPT) && info.isFile())
        return {Check::Ask, QStringLiteral("%1\n\n文件已存在，是否覆盖?")
                                .arg(QDir::toNativeSeparators(info.absoluteFilePath()))};
    return {};
}

// A warning (one OK button) or a question (yes and no) over `over`, modal to it alone;
// true for OK and yes.
bool ShowBox(QWidget* over, const QString& caption, const Verdict& v) {
    const bool question = v.check == Check::Ask;
    QMessageBox box(question ? QMessageBox::Question : QMessageBox::Warning, caption, v.text,
                    QMessageBox::NoButton, over);
    box.setTextFormat(Qt::PlainText);
    QPushButton* yes = box.addButton(question ? QStringLiteral("是(&Y)") : QStringLiteral("确定"),
                                     QMessageBox::AcceptRole);
    box.setDefaultButton(yes);
    if (question)
        box.setEscapeButton(box.addButton(QStringLiteral("否(&N)"), QMessageBox::RejectRole));
    else
        box.setEscapeButton(yes);
    mfc::bridge::RunModalLoop(&box, over, mfc::bridge::LoopKind::MessageBox);
    return box.clickedButton() == yes;
}

class FileDialogWidget : public QFileDialog {
  public:
    FileDialogWidget(QWidget* owner, bool open, DWORD flags)
        : QFileDialog(owner), open_(open), flags_(flags) {}

    // The checks are made once, when the user confirms a name, never while it is typed.
    void accept() override {
        const QStringList files = selectedFiles();
        // A folder is entered, as the dialog itself does it.
        if (files.isEmpty() || QFileInfo(files.first()).isDir()) return QFileDialog::accept();
        const Verdict v = Judge(QFileInfo(files.first()).absoluteFilePath(), open_, flags_);
        if (v.check != Check::Take) {
            const bool yes = ShowBox(this, windowTitle(), v);
            if (v.check == Check::Refuse || !yes) return;
        }
        QFileDialog::accept();
    }

  private:
    const bool open_;
    const DWORD flags_;
};

QString DialogTitle(const OPENFILENAME& ofn, bool open) {
    return ofn.lpstrTitle ? ToQt(ofn.lpstrTitle)
                          : (open ? QStringLiteral("打开") : QStringLiteral("另存为"));
}

// The patterns of the filter a dialog lists its files by when it opens.
QStringList FirstListedPatterns(const OPENFILENAME& ofn, const std::vector<FilterPair>& filters) {
    const QString initial = ofn.lpstrFile ? ToQt(ofn.lpstrFile) : QString();
    if (HasWildcard(initial)) return initial.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (filters.empty()) return {QStringLiteral("*")};
    const std::size_t index =
        ofn.nFilterIndex >= 1 && ofn.nFilterIndex <= filters.size() ? ofn.nFilterIndex - 1 : 0;
    return filters[index].patterns;
}

// Where a dialog without an initial folder opens: the current directory when it holds
// files the dialog lists, else the user's own videos folder, else the home folder. A
// program started from its menu entry runs in its install folder, which holds none.
// The folder of the last name a file dialog of this process took: where the next one
// without a folder of its own opens, as the platform's dialogs remember an
// application's last folder. Only the user interface's thread shows file dialogs.
QString& LastChosenFolder() {
    static QString folder;
    return folder;
}

QString StartFolder(const OPENFILENAME& ofn, const std::vector<FilterPair>& filters) {
    if (ofn.lpstrInitialDir && *ofn.lpstrInitialDir)
        return QString::fromStdString(win32::FileSystemPath(ofn.lpstrInitialDir));
    if (const QString& last = LastChosenFolder(); !last.isEmpty() && QFileInfo(last).isDir())
        return last;
    QStringList patterns;
    for (const QString& p : FirstListedPatterns(ofn, filters))
        patterns << (p == QLatin1String("*.*") ? QStringLiteral("*") : p);  // Windows: every file
    QDirIterator files(QDir::currentPath(), patterns, QDir::Files | QDir::Hidden | QDir::System);
    if (files.hasNext()) return QDir::currentPath();
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (!videos.isEmpty() && QFileInfo(videos).isDir()) return videos;
    return QDir::homePath();
}

// Keeps the file model listing every file, whatever Qt took from a description.
void ShowEverything(QFileDialog* d) {
    if (auto* model = d->findChild<QFileSystemModel*>()) model->setNameFilters(QStringList());
}

// Windows keeps the folder-relative form; the result is absolute and GBK.
std::string ToGbkPath(const QString& path) {
    return win32::Utf16ToGbk(
        QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()).toStdU16String());
}

// Copies without a size check for file, so the caller must have limited gbkPath first. For
// "/data/map.txt" the last slash is at 5, nFileOffset becomes 6, the dot in "map.txt" is at 3 and
// nFileExtension becomes 6 + 3 + 1 = 10, the "t" after the dot. An extension offset of 0 means
// there is none.
void ApplyResult(CFileDialog& dialog, const std::string& gbkPath, char* file, char* title,
                 std::size_t titleSize) {
    std::memcpy(file, gbkPath.c_str(), gbkPath.size() + 1);
    const auto slash = gbkPath.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? gbkPath : gbkPath.substr(slash + 1);
    std::strncpy(title, name.c_str(), titleSize - 1);
    // strncpy writes no terminator when the name fills the space, so a long title is cut and
    // closed here.
    title[titleSize - 1] = 0;
    dialog.m_ofn.nFileOffset = static_cast<WORD>(slash == std::string::npos ? 0 : slash + 1);
    const auto dot = name.rfind('.');
    dialog.m_ofn.nFileExtension =
        static_cast<WORD>(dot == std::string::npos ? 0 : dialog.m_ofn.nFileOffset + dot + 1);
}

}  // namespace

namespace mfc::bridge {

QFileDialog* BuildFileDialog(const CFileDialog& dialog, QWidget* owner) {
    const OPENFILENAME& ofn = dialog.m_ofn;
    const bool open = dialog.IsOpenDialog() != FALSE;
    auto* d = new FileDialogWidget(owner, open, ofn.Flags);
    d->setOption(QFileDialog::DontUseNativeDialog);
    // The dialog's own question is asked by FileDialogWidget::accept, with the other checks.
    d->setOption(QFileDialog::DontConfirmOverwrite, true);
    d->setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // A save dialog must be able to name a new file, whatever OFN_FILEMUSTEXIST says.
    d->setFileMode(open && (ofn.Flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile
                                                           : QFileDialog::AnyFile);
    d->setWindowTitle(DialogTitle(ofn, open));
    if (ofn.lpstrDefExt && *ofn.lpstrDefExt) d->setDefaultSuffix(ToQt(ofn.lpstrDefExt));
    const std::vector<FilterPair> filters = ParseFilters(ofn.lpstrFilter);
    d->setDirectory(StartFolder(ofn, filters));

    auto* proxy = new PatternProxy;
    proxy->setParent(d);
    d->setProxyModel(proxy);
    QStringList names;
    for (const FilterPair& f : filters) names << f.description;
    if (!names.isEmpty()) {
        d->setNameFilters(names);
        const int index = ofn.nFilterIndex >= 1 && ofn.nFilterIndex <= filters.size()
                              ? static_cast<int>(ofn.nFilterIndex) - 1
                              : 0;
        d->selectNameFilter(names.at(index));
        proxy->SetPatterns(filters[static_cast<std::size_t>(index)].patterns);
    } else {
        proxy->SetPatterns({QStringLiteral("*")});
    }
    ShowEverything(d);
    if (auto* combo = d->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
        QObject::connect(combo, QOverload<int>::of(&QComboBox::activated), d,
                         [d, proxy, filters](int i) {
                             ShowEverything(d);
                             if (i >= 0 && static_cast<std::size_t>(i) < filters.size())
                                 proxy->SetPatterns(filters[static_cast<std::size_t>(i)].patterns);
                         });
    }
    // An initial name with wildcards is a pattern, as on Windows; any other is the name.
    const QString initial = ofn.lpstrFile ? ToQt(ofn.lpstrFile) : QString();
    if (!initial.isEmpty()) {
        if (HasWildcard(initial))
            proxy->SetPatterns(initial.split(QLatin1Char(';'), Qt::SkipEmptyParts));
        else
            d->selectFile(QString::fromStdString(win32::FileSystemPath(ofn.lpstrFile)));
    }
    return d;
}

}  // namespace mfc::bridge

CFileDialog::CFileDialog(BOOL openFileDialog, LPCSTR defaultExtension, LPCSTR fileName, DWORD flags,
                         LPCSTR filter, CWnd* parent)
    : CDialog(0, parent), open_(openFileDialog != FALSE) {
    // The strings are copied so that the pointers stored in m_ofn below stay valid for the life of
    // this object. Changing defExt_ or filterZ_ later could leave those pointers dangling.
    if (defaultExtension) defExt_ = defaultExtension;
    if (filter) filter_ = filter;
    filterZ_ = filter_;
    for (char& c : filterZ_)
        if (c == '|') c = '\0';
    // Two zeros close both the last string and the list, so "Text|*.txt" parses even when the
    // caller leaves off the final bars.
    filterZ_.push_back('\0');
    filterZ_.push_back('\0');
    if (fileName) std::strncpy(file_, fileName, sizeof file_ - 1);
    m_ofn.hwndOwner = parent ? parent->m_hWnd : nullptr;
    m_ofn.lpstrFilter = filter ? filterZ_.c_str() : nullptr;
    m_ofn.lpstrFile = file_;
    m_ofn.nMaxFile = sizeof file_;
    m_ofn.lpstrFileTitle = fileTitle_;
    m_ofn.nMaxFileTitle = sizeof fileTitle_;
    // Null rather than an empty string stands for having no default extension.
    m_ofn.lpstrDefExt = defExt_.empty() ? nullptr : defExt_.c_str();
    m_ofn.Flags = flags | OFN_EXPLORER | OFN_ENABLESIZING;
    m_ofn.hInstance = AfxGetInstanceHandle();
}

CFileDialog::~CFileDialog() = default;

INT_PTR CFileDialog::DoModal() {
    std::string chosen;
    if (const auto& seam = win32::seams::FileDialogSeam()) {
        win32::seams::FileDialogCall call;
        call.open = open_;
        call.title = m_ofn.lpstrTitle ? m_ofn.lpstrTitle : "";
        call.defaultExtension = m_ofn.lpstrDefExt ? m_ofn.lpstrDefExt : "";
        call.fileName = file_;
        call.filter = filter_;
        call.flags = m_ofn.Flags;
        char cwd[4096] = {};
        GetCurrentDirectory(sizeof cwd, cwd);
        call.currentDirectory = cwd;
        call.initialFolder =
            win32::Utf16ToGbk(StartFolder(m_ofn, ParseFilters(m_ofn.lpstrFilter)).toStdU16String());
        std::optional<std::string> answer = seam(call);
        if (!answer || answer->empty()) return IDCANCEL;
        QString path = QString::fromStdString(win32::FileSystemPath(answer->c_str()));
        if (!open_ && !defExt_.empty() && QFileInfo(path).suffix().isEmpty())
            path += QLatin1Char('.') + ToQt(defExt_.c_str());
        path = QFileInfo(path).absoluteFilePath();
        // The dialog's boxes go to the message-box seam; without one, what the dialog would
        // refuse or ask about is taken as a cancel.
        if (const Verdict v = Judge(path, open_, m_ofn.Flags); v.check != Check::Take) {
            const auto& boxes = win32::seams::MessageBoxSeam();
            if (!boxes) return IDCANCEL;
            const bool question = v.check == Check::Ask;
            const int pressed =
                boxes({win32::Utf16ToGbk(v.text.toStdU16String()),
                       win32::Utf16ToGbk(DialogTitle(m_ofn, open_).toStdU16String()),
                       question ? MB_YESNO | MB_ICONQUESTION : MB_OK | MB_ICONWARNING});
            if (!question || pressed != IDYES) return IDCANCEL;
        }
        chosen = ToGbkPath(path);
    } else {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return IDCANCEL;
        QWidget* owner = mfc::bridge::WidgetFromHwnd(m_ofn.hwndOwner);
        if (!owner) owner = mfc::bridge::DefaultOwner();
        std::unique_ptr<QFileDialog> d(mfc::bridge::BuildFileDialog(*this, owner));
        Ensure(d.get()).kind = WindowKind::Dialog;
        mfc::bridge::NotifyWindowCreated(mfc::bridge::HwndFromWidget(d.get()));
        const int result =
            mfc::bridge::RunModalLoop(d.get(), owner, mfc::bridge::LoopKind::FileDialog);
        if (result != QDialog::Accepted || d->selectedFiles().isEmpty()) return IDCANCEL;
        if (!FitsCodePage(d->selectedFiles().first())) return IDCANCEL;
        chosen = ToGbkPath(d->selectedFiles().first());
        if (auto* combo = d->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
            m_ofn.nFilterIndex = static_cast<DWORD>(combo->currentIndex() + 1);
        if (chosen.size() > kMaxPathBytes) return IDCANCEL;
    }
    ApplyResult(*this, chosen, file_, fileTitle_, sizeof fileTitle_);
    LastChosenFolder() =
        QString::fromStdString(win32::FileSystemPath(GetFolderPath().str().c_str()));
    if (!(m_ofn.Flags & OFN_NOCHANGEDIR)) {
        const std::string folder = GetFolderPath().str();
        if (!folder.empty()) SetCurrentDirectory(folder.c_str());
    }
    return IDOK;
}

CString CFileDialog::GetPathName() const {
    return CString(file_);
}
CString CFileDialog::GetFileName() const {
    return CString(file_ + m_ofn.nFileOffset);
}
CString CFileDialog::GetFileExt() const {
    return m_ofn.nFileExtension ? CString(file_ + m_ofn.nFileExtension) : CString();
}
// Cuts at the last dot only, so "a.tar.gz" gives "a.tar"; a name without a dot is returned whole.
CString CFileDialog::GetFileTitle() const {
    CString name = GetFileName();
    const int dot = name.ReverseFind('.');
    return dot < 0 ? name : name.Left(dot);
}
CString CFileDialog::GetFolderPath() const {
    const std::string p(file_);
    const auto slash = p.find_last_of("/\\");
    if (slash == std::string::npos) return CString();
    // A file directly under the root, such as "/a.txt", has its slash at 0 and would otherwise
    // give an empty folder.
    return CString(slash == 0 ? std::string("/") : p.substr(0, slash));
}
