// Dropped files: an event filter on the accepting window answers Qt's drag events
// (which the window system's drag protocol, XDND on X11, produces) and turns a taken
// drop into a posted WM_DROPFILES.
#include "platform/mfc/drop_files.h"

#include <QApplication>
#include <QDir>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/mfc/internal.h"
#include "platform/mfc/path_names.h"
#include "platform/win32/codepage.h"

using namespace mfc::detail;

namespace {

constexpr UINT kCountQuery = 0xFFFFFFFF;

struct DropList {
    std::vector<std::string> files;  // GBK
};

// Every handle given out and not yet finished.
std::map<const void*, std::unique_ptr<DropList>>& LiveDrops() {
    static std::map<const void*, std::unique_ptr<DropList>> drops;
    return drops;
}

// The local file a dragged item names, absolute, or empty for anything else.
QString LocalFile(const QUrl& url) {
    if (!url.isLocalFile()) return QString();
    const QFileInfo info(url.toLocalFile());
    return info.isFile() ? info.absoluteFilePath() : QString();
}

class DropTarget final : public QObject {
  public:
    explicit DropTarget(QWidget* window) : QObject(window), window_(window) {
        window->installEventFilter(this);
    }

    void SetKinds(const QString& patterns) {
        kinds_.clear();
        for (QString p : patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            p = p.trimmed();
            if (p.isEmpty()) continue;
            if (p == QLatin1String("*.*")) p = QStringLiteral("*");  // every file, as on Windows
            kinds_.emplace_back(QRegularExpression::wildcardToRegularExpression(p),
                                QRegularExpression::CaseInsensitiveOption);
        }
    }

    bool accepting = false;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_) return false;
        switch (event->type()) {
            case QEvent::DragEnter:
            case QEvent::DragMove: {
                auto* e = static_cast<QDragMoveEvent*>(event);
                Answer(e, Takes(e->mimeData()));
                return true;
            }
            case QEvent::Drop: {
                auto* e = static_cast<QDropEvent*>(event);
                Answer(e, Takes(e->mimeData()) && Deliver(e->mimeData()->urls()));
                return true;
            }
            default:
                return false;
        }
    }

  private:
    // A copy (or a link) is all a drop here ever is: the source keeps its file.
    static void Answer(QDropEvent* e, bool take) {
        const Qt::DropActions possible = e->possibleActions();
        if (take && (possible & (Qt::CopyAction | Qt::LinkAction))) {
            e->setDropAction(possible & Qt::CopyAction ? Qt::CopyAction : Qt::LinkAction);
            e->accept();
        } else {
            e->ignore();
        }
    }

    // Modal windows of the platform's other pieces (the compressor chooser) run Qt's own
    // loop, which the framework does not see: Qt's modal state tells of them.
    bool OwnLoopRuns() const {
        const QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal != window_) return false;
        const LoopEntry* loop = InnermostLoopEntry();
        return !loop || (loop->kind == mfc::bridge::LoopKind::Dialog && loop->window == window_);
    }

    bool OfKind(const QString& path) const {
        if (kinds_.empty()) return true;
        const QString name = QFileInfo(path).fileName();
        return std::any_of(kinds_.begin(), kinds_.end(), [&name](const QRegularExpression& e) {
            return e.match(name).hasMatch();
        });
    }

    bool Takes(const QMimeData* data) const {
        if (!accepting || !window_ || !window_->isEnabled() || !OwnLoopRuns()) return false;
        if (!data || !data->hasUrls()) return false;
        const QList<QUrl> urls = data->urls();
        if (urls.isEmpty()) return false;
        const QString first = LocalFile(urls.front());
        return !first.isEmpty() && OfKind(first);
    }

    // Posts WM_DROPFILES for a drop whose first file the program can name; otherwise
    // tells the user why, once the drop is over, and refuses it.
    bool Deliver(const QList<QUrl>& urls) {
        const QString first = LocalFile(urls.front());
        if (const QString refusal = PathRefusal(first); !refusal.isEmpty()) {
            const std::string text = win32::Utf16ToGbk(refusal.toStdU16String());
            QTimer::singleShot(0, window_,
                               [text] { AfxMessageBox(text.c_str(), MB_OK | MB_ICONWARNING); });
            return false;
        }
        auto list = std::make_unique<DropList>();
        list->files.push_back(GbkPath(first));
        for (qsizetype i = 1; i < urls.size(); ++i) {
            const QString path = LocalFile(urls[i]);
            if (path.isEmpty() || !FitsCodePage(path)) continue;
            std::string gbk = GbkPath(path);
            if (gbk.size() <= kMaxPathBytes) list->files.push_back(std::move(gbk));
        }
        const void* key = list.get();
        LiveDrops().emplace(key, std::move(list));
        const HDROP drop = reinterpret_cast<HDROP>(const_cast<void*>(key));
        if (!PostMessage(Handle(window_), WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0)) {
            LiveDrops().erase(key);
            return false;
        }
        return true;
    }

    QPointer<QWidget> window_;
    std::vector<QRegularExpression> kinds_;
};

DropTarget* TargetOf(QWidget* w, bool make) {
    if (!w) return nullptr;
    // No meta-object of its own, so it is told apart from the widget's other children by type.
    for (QObject* child : w->children())
        if (auto* target = dynamic_cast<DropTarget*>(child)) return target;
    return make ? new DropTarget(w) : nullptr;
}

}  // namespace

void DragAcceptFiles(HWND hwnd, BOOL accept) {
    QWidget* w = mfc::bridge::WidgetFromHwnd(hwnd);
    DropTarget* target = TargetOf(w, accept != FALSE);
    if (!target) return;
    target->accepting = accept != FALSE;
    w->setAcceptDrops(target->accepting);
}

void DragAcceptFileKinds(HWND hwnd, LPCSTR patterns) {
    if (DropTarget* target = TargetOf(mfc::bridge::WidgetFromHwnd(hwnd), true))
        target->SetKinds(patterns ? ToQt(patterns) : QString());
}

UINT DragQueryFile(HDROP drop, UINT index, LPSTR file, UINT size) {
    const auto it = LiveDrops().find(drop);
    if (it == LiveDrops().end()) return 0;
    const std::vector<std::string>& files = it->second->files;
    if (index == kCountQuery) return static_cast<UINT>(files.size());
    if (index >= files.size()) return 0;
    const std::string& path = files[index];
    if (!file) return static_cast<UINT>(path.size());
    if (size == 0) return 0;
    const std::size_t n = std::min<std::size_t>(path.size(), size - 1);
    std::memcpy(file, path.data(), n);
    file[n] = '\0';
    return static_cast<UINT>(n);
}

void DragFinish(HDROP drop) {
    LiveDrops().erase(drop);
}
