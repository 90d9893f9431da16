// Drawing and docking of the status bar.
#include "platform/mfc/status_bar_widget.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include "platform/win32/user_constants.h"

namespace mfc::detail {

// Only a docked bar watches its parent; otherwise its geometry is left to whoever created it.
StatusBarWidget::StatusBarWidget(QWidget* parent, bool dockBottom)
    : QWidget(parent), dock_(dockBottom) {
    if (dock_ && parent) {
        parent->installEventFilter(this);
        Dock();
    }
}

bool StatusBarWidget::SetParts(int count, const int* rightEdges) {
    // A refused call leaves the old parts untouched, and since zero is refused the bar always has
    // at least one part.
    if (count <= 0 || count > 256 || !rightEdges) return false;
    std::vector<Part> next(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        next[static_cast<std::size_t>(i)].right = rightEdges[i];
        // Parts that exist before and after keep text and type. Going from 3 parts to 2 loses the
        // third text; going from 1 to 3 adds two empty parts of type 0.
        if (static_cast<std::size_t>(i) < parts_.size()) {
            next[static_cast<std::size_t>(i)].text = parts_[static_cast<std::size_t>(i)].text;
            next[static_cast<std::size_t>(i)].type = parts_[static_cast<std::size_t>(i)].type;
        }
    }
    parts_ = std::move(next);
    update();
    return true;
}

bool StatusBarWidget::SetPart(int part, const QString& text, int type) {
    if (part < 0 || part >= PartCount()) return false;
    parts_[static_cast<std::size_t>(part)].text = text;
    parts_[static_cast<std::size_t>(part)].type = type;
    update();
    return true;
}

QString StatusBarWidget::PartText(int part) const {
    return part >= 0 && part < PartCount() ? parts_[static_cast<std::size_t>(part)].text
                                           : QString();
}

int StatusBarWidget::PartType(int part) const {
    return part >= 0 && part < PartCount() ? parts_[static_cast<std::size_t>(part)].type : 0;
}

QSize StatusBarWidget::sizeHint() const {
    // Docking uses only the height; the width of 200 is just a hint for other uses.
    return QSize(200, fontMetrics().height() + 8);
}

void StatusBarWidget::Dock() {
    QWidget* p = parentWidget();
    if (!p) return;
    const int h = sizeHint().height();
    // With a parent 300 pixels high and a font height of 16, the bar is 24 high and starts at y =
    // 276. Raising it keeps it above sibling controls.
    setGeometry(0, p->height() - h, p->width(), h);
    raise();
}

bool StatusBarWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        Dock();
    // The parent is only watched: false lets it handle the event itself.
    return false;
}

void StatusBarWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    int left = 0;
    for (const Part& part : parts_) {
        const int right = part.right < 0 ? width() : part.right;
        // With right edges 100 and -1 in a bar 300 wide and 24 high, the cells start at x = 0 and
        // 100, are 98 and 198 wide and 21 high. The 2 pixels taken from each width separate
        // neighbours.
        const QRect cell(left, 2, right - left - 2, height() - 3);
        if (!(part.type & SBT_NOBORDERS)) {
            QStyleOptionFrame frame;
            frame.initFrom(this);
            frame.rect = cell;
            frame.lineWidth = 1;
            frame.state |= (part.type & SBT_POPOUT) ? QStyle::State_Raised : QStyle::State_Sunken;
            style()->drawPrimitive(QStyle::PE_Frame, &frame, &p, this);
        }
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(cell.adjusted(4, 0, -2, 0),
                   Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, part.text);
        left = right;
        // A part with a negative edge reaches the full width, so parts after it are not drawn.
        if (left >= width()) break;
    }
}

}  // namespace mfc::detail
