// The status bar's widget: parts with right edges in pixels, each with a text and a
// drawing type, docked along the bottom of its parent when created with CCS_BOTTOM.
#pragma once

#include <QString>
#include <QWidget>
#include <vector>

namespace mfc::detail {

class StatusBarWidget : public QWidget {
    Q_OBJECT

  public:
    StatusBarWidget(QWidget* parent, bool dockBottom);
    bool SetParts(int count, const int* rightEdges);
    int PartCount() const { return static_cast<int>(parts_.size()); }
    int RightEdge(int part) const { return parts_.at(static_cast<std::size_t>(part)).right; }
    bool SetPart(int part, const QString& text, int type);
    QString PartText(int part) const;
    int PartType(int part) const;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Part {
        int right = -1;
        QString text;
        int type = 0;
    };
    void Dock();
    std::vector<Part> parts_{Part{}};
    bool dock_;
};

}  // namespace mfc::detail
