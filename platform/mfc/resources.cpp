// The resource registry: templates, icons and strings by number.
#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <map>

#include "platform/mfc/internal.h"

namespace mfc {
namespace {
// Exactly one of the two is filled: `bytes` by RegisterIcon, `path` by RegisterIconFile.
// ResourceIcon tells them apart by whether `path` is empty.
struct IconSource {
    QByteArray bytes;
    QString path;
};
// Map entries keep their address when others are added, so pointers from the Find functions stay
// valid until ClearResources. Registering the same number again changes the object they point to.
struct Registry {
    std::map<UINT, DialogTemplate> dialogs;
    std::map<UINT, IconSource> icons;
    std::map<UINT, std::string> strings;
};
Registry& R() {
    static Registry r;
    return r;
}
}  // namespace

void RegisterDialogTemplate(DialogTemplate t) {
    // The number is read before the template is moved from.
    const UINT id = t.id;
    R().dialogs[id] = std::move(t);
}

const DialogTemplate* FindDialogTemplate(UINT id) {
    auto it = R().dialogs.find(id);
    return it == R().dialogs.end() ? nullptr : &it->second;
}

bool RegisterIcon(UINT id, const unsigned char* data, std::size_t size) {
    if (!data || size == 0) return false;
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // canRead looks only at whether the format is recognised. Data that is damaged further on is
    // still registered, and ResourceIcon then gives a null icon.
    if (!reader.canRead()) return false;
    R().icons[id] = IconSource{bytes, QString()};
    return true;
}

bool RegisterIconFile(UINT id, const char* path) {
    if (!path) return false;
    const QString p = QString::fromUtf8(path);
    QImageReader reader(p);
    if (!reader.canRead()) return false;
    // Only the path is kept, so the file must still be there when the icon is made.
    R().icons[id] = IconSource{QByteArray(), p};
    return true;
}

void RegisterString(UINT id, std::string gbkText) {
    R().strings[id] = std::move(gbkText);
}

const std::string* FindString(UINT id) {
    auto it = R().strings.find(id);
    return it == R().strings.end() ? nullptr : &it->second;
}

void ClearResources() {
    R().dialogs.clear();
    R().icons.clear();
    R().strings.clear();
}

}  // namespace mfc

namespace mfc::detail {
QIcon ResourceIcon(UINT id) {
    auto it = mfc::R().icons.find(id);
    if (it == mfc::R().icons.end()) return QIcon();
    if (!it->second.path.isEmpty()) return QIcon(it->second.path);
    QPixmap pixmap;
    if (!pixmap.loadFromData(it->second.bytes)) return QIcon();
    return QIcon(pixmap);
}
}  // namespace mfc::detail
