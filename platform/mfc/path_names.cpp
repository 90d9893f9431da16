// The checks a chosen path passes before the program gets its GBK bytes.
#include "platform/mfc/path_names.h"

#include <QDir>

#include "platform/win32/codepage.h"

namespace mfc::detail {

bool FitsCodePage(const QString& path) {
    const std::u16string wide = path.toStdU16String();
    return !path.contains(QChar(0xFFFD)) && win32::GbkToUtf16(win32::Utf16ToGbk(wide)) == wide;
}

std::string GbkPath(const QString& path) {
    return win32::Utf16ToGbk(QDir::toNativeSeparators(path).toStdU16String());
}

QString PathRefusal(const QString& path) {
    if (!FitsCodePage(path))
        return QStringLiteral("文件名含有系统编码(GBK)无法表示的字符，请换一个文件名。");
    if (GbkPath(path).size() > kMaxPathBytes)
        return QStringLiteral("路径太长：完整路径最多 %1 个字节。").arg(kMaxPathBytes);
    return QString();
}

}  // namespace mfc::detail
