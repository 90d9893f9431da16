// Xvfb and xwd for the tests of what a real screen shows.
#include "x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QtEndian>
#include <cstdlib>
#include <string>

namespace xserver {

// Gets the display number from Xvfb itself: the child writes it and a newline into a pipe, and the
// constructor blocks until it is read. A failed pipe or fork, or a child that ends without
// writing, leaves display_ empty, which is how callers learn of the failure.
Xvfb::Xvfb(int width, int height) {
    const std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "x24";
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
        // The child keeps the write end across exec: Xvfb writes its display number there.
        ::fcntl(fds[1], F_SETFD, 0);
        const std::string fd = std::to_string(fds[1]);
        const int devnull = ::open("/dev/null", O_RDWR);
        if (devnull >= 0) ::dup2(devnull, 1), ::dup2(devnull, 2);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", geometry.c_str(),
                 "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    if (pid_ < 0) {
        ::close(fds[0]);
        return;
    }
    // The number arrives once the server accepts connections; a bound keeps a broken
    // server from hanging the test.
    std::string number;
    // The parent's write end has to be closed by now. If Xvfb cannot be executed or dies early,
    // the pipe then reports end of file, read returns 0 and the loop ends at once. The 120 s bound
    // applies to each wait for a byte, not to the whole loop.
    pollfd p{fds[0], POLLIN, 0};
    while (::poll(&p, 1, 120000) > 0) {
        char c;
        if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    ::close(fds[0]);
    // The bytes "73\n" give ":73".
    if (!number.empty()) display_ = QStringLiteral(":") + QString::fromStdString(number);
}

// The guard matters: pid_ is -1 when nothing was started, and kill(-1) would signal every process
// the user may signal. The wait reaps the server, so it has ended when the destructor returns.
Xvfb::~Xvfb() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

ScreenApplication::ScreenApplication(const char* programName, int width, int height)
    : server_(width, height), name_(programName) {
    if (Display().isEmpty()) return;
    // The XDG runtime folder is meant to be accessible to its owner alone.
    QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The environment has to be complete before the QApplication is made, since its constructor
    // loads the platform plugin and connects to the display.
    qputenv("XDG_RUNTIME_DIR", runtime_.path().toUtf8());
    qputenv("DISPLAY", Display().toUtf8());
    qputenv("QT_QPA_PLATFORM", "xcb");
    // QApplication keeps references to argc and argv, so both, and the name they point to, are
    // members that outlive app_. argv_[1] stays null as the terminator.
    argv_[0] = name_.data();
    app_ = std::make_unique<QApplication>(argc_, argv_);
}

// The application goes first: it must not outlive its display.
ScreenApplication::~ScreenApplication() {
    app_.reset();
}

namespace {
// Returns the tool's standard output, or an empty array when it could not start, timed out,
// crashed or exited non-zero. Callers need no separate check: ScreenRect finds no fields in it and
// ReadXwd rejects it as too short.
QByteArray RunTool(const QString& program, const QStringList& arguments) {
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(120000) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0)
        return QByteArray();
    return tool.readAllStandardOutput();
}

// The window's rectangle on the screen, from the server.
QRect ScreenRect(const QString& display, unsigned long windowId) {
    const QString info = QString::fromUtf8(RunTool(
        QStringLiteral("xwininfo"),
        {QStringLiteral("-display"), display, QStringLiteral("-id"), QString::number(windowId)}));
    // A missing label gives -1, so failed output yields a negative width, which CaptureWindow
    // refuses. The position may be negative for real, hence the optional minus sign.
    auto field = [&](const char* name) {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("%1:\\s*(-?\\d+)").arg(QLatin1String(name)))
                .match(info);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    return QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                 field("Height"));
}
}  // namespace

// The whole screen is captured and then cut to the window: what a person, a screen
// grabber or a remote desktop sees there, which is not always what the window itself holds
// (a window's own capture shows its contents even where the screen shows something else).
QImage CaptureWindow(const QString& display, unsigned long windowId) {
    const QRect rect = ScreenRect(display, windowId);
    if (rect.width() <= 0 || rect.height() <= 0) return QImage();
    const QImage screen = ReadXwd(RunTool(
        QStringLiteral("xwd"),
        {QStringLiteral("-display"), display, QStringLiteral("-root"), QStringLiteral("-silent")}));
    // QImage::copy would fill parts outside the screen with blank pixels, which a test could take
    // for window content.
    if (screen.isNull() || !screen.rect().contains(rect)) return QImage();
    return screen.copy(rect);
}

namespace {
quint32 Field(const QByteArray& data, int index) {
    // The header is a row of 32-bit big-endian numbers.
    return qFromBigEndian<quint32>(data.constData() + 4 * index);
}
// Position of the mask's lowest set bit: 0x00FF0000 gives 16. A zero mask gives 0 rather than
// looping forever.
int Shift(quint32 mask) {
    int s = 0;
    while (mask && !(mask & 1)) mask >>= 1, ++s;
    return s;
}
}  // namespace

QImage ReadXwd(const QByteArray& data) {
    // Each enumerator's value is its field's index in the header, so the order must stay, unused
    // fields included.
    enum {
        HeaderSize,
        FileVersion,
        PixmapFormat,
        PixmapDepth,
        Width,
        Height,
        XOffset,
        ByteOrder,
        BitmapUnit,
        BitmapBitOrder,
        BitmapPad,
        BitsPerPixel,
        BytesPerLine,
        VisualClass,
        RedMask,
        GreenMask,
        BlueMask,
        BitsPerRgb,
        ColormapEntries,
        ColourCount,
        FieldCount = 25
    };
    constexpr quint32 kZPixmap = 2, kTrueColor = 4, kColourSize = 12;
    if (data.size() < 4 * FieldCount) return QImage();
    const quint32 headerSize = Field(data, HeaderSize);
    const quint32 width = Field(data, Width), height = Field(data, Height);
    const quint32 bpp = Field(data, BitsPerPixel), stride = Field(data, BytesPerLine);
    // The size limits also keep width * (bpp / 8) within 32 bits, and the stride check keeps each
    // row's reads inside that row.
    if (Field(data, FileVersion) != 7 || Field(data, PixmapFormat) != kZPixmap ||
        Field(data, VisualClass) != kTrueColor || (bpp != 24 && bpp != 32) || width == 0 ||
        height == 0 || width > 16384 || height > 16384 || stride < width * (bpp / 8))
        return QImage();
    // Pixels follow the header and the 12-byte colour entries: a header of 107 bytes with 256
    // colours puts them at 107 + 3072 = 3179. The 64-bit sums cannot wrap, so the length check
    // below holds for bad headers too.
    const quint64 offset = quint64(headerSize) + quint64(Field(data, ColourCount)) * kColourSize;
    if (offset + quint64(stride) * height > quint64(data.size())) return QImage();
    const bool msbFirst = Field(data, ByteOrder) == 1;
    const quint32 masks[3] = {Field(data, RedMask), Field(data, GreenMask), Field(data, BlueMask)};
    QImage image(int(width), int(height), QImage::Format_RGB32);
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData()) + offset;
    const int size = int(bpp / 8);
    for (quint32 y = 0; y < height; ++y) {
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(int(y)));
        const uchar* row = bytes + quint64(y) * stride;
        for (quint32 x = 0; x < width; ++x) {
            const uchar* p = row + x * size;
            // Bytes 11 22 33 00 (hex) become 0x00332211 with the least significant byte first,
            // 0x11223300 otherwise.
            quint32 v = 0;
            for (int i = 0; i < size; ++i)
                v |= quint32(p[i]) << (8 * (msbFirst ? size - 1 - i : i));
            int channel[3];
            for (int c = 0; c < 3; ++c) {
                // Scales a channel of any width to 0..255: with a 10-bit mask max is 1023, and 512
                // becomes 127. An empty mask gives 0 instead of a division by zero.
                const quint32 max = masks[c] >> Shift(masks[c]);
                channel[c] = max ? int(((v & masks[c]) >> Shift(masks[c])) * 255 / max) : 0;
            }
            out[x] = qRgb(channel[0], channel[1], channel[2]);
        }
    }
    return image;
}

// A pixel counts only if all three channels are within the tolerance, inclusive: at 8, 100 matches
// 108 but not 109. Both images are converted first so that their rows can be read as QRgb; alpha
// is not compared.
double SameShare(const QImage& a, const QImage& b, int tolerance) {
    if (a.isNull() || a.size() != b.size()) return 0.0;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    qint64 same = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            same += std::abs(qRed(p[col]) - qRed(q[col])) <= tolerance &&
                    std::abs(qGreen(p[col]) - qGreen(q[col])) <= tolerance &&
                    std::abs(qBlue(p[col]) - qBlue(q[col])) <= tolerance;
    }
    return double(same) / (double(x.width()) * x.height());
}

}  // namespace xserver
