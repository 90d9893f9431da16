// The compressor chooser: a Qt dialog over every video compressor of the catalogue, modal
// to its owner only, labelled as a Chinese desktop's own chooser is, with the quality and,
// as the caller's options ask, the key frame, data rate and preview parts.
#include "platform/vfw/compressor_chooser.h"

extern "C" {
#include <libavcodec/codec_desc.h>
}

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include "platform/mfc/qt_bridge.h"
#include "platform/mfc/x11_colormap.h"
#include "platform/vfw/compressor_table.h"
#include "platform/win32/codepage.h"

namespace vfw {
namespace {

using dshow::ff::CompressorEntry;

// What the options can do for one compressor, from its codec's properties.
struct Abilities {
    bool quality;    // a lossy codec with a quality to set
    bool keyFrames;  // not every frame is a key frame
    bool dataRate;   // the encoder keeps to a bit rate
    LONG keyEvery;   // its own key frame interval
    LONG kilobytesPerSecond;
};

// A codec without a descriptor counts as neither lossy nor having key frames, which switches both
// options off. An interval of 1 means that every frame is a key frame; 0 gives no interval, so 15
// is proposed. The rate goes from bits to kilobytes per second: 8000000 / 8000 = 1000.
Abilities AbilitiesOf(const CompressorEntry& e) {
    const AVCodecDescriptor* d = avcodec_descriptor_get(e.codecId);
    const bool lossy = d && (d->props & AV_CODEC_PROP_LOSSY);
    const bool intraOnly = !d || (d->props & AV_CODEC_PROP_INTRA_ONLY) || e.video.gopSize == 1;
    return {lossy && e.video.sizePolicy != dshow::ff::SizePolicy::FixedDv, !intraOnly,
            e.video.bitRate > 0, e.video.gopSize > 1 ? e.video.gopSize : 15,
            static_cast<LONG>(e.video.bitRate / 8000)};
}

constexpr int kDefaultQuality = 75;  // in hundredths of ICQUALITY_HIGH

class ChooserDialog : public QDialog {
  public:
    // Builds the controls first and calls SelectFrom last, because that fills in widgets which
    // must exist by then. The optional parts are made just when their flag is set; otherwise their
    // pointers stay null, and the other methods test for that.
    ChooserDialog(UINT flags, const COMPVARS& record, const QString& title) {
        setObjectName(kChooserObjectName);
        setWindowTitle(title);
        auto* controls = new QVBoxLayout;
        auto* listLabel = new QLabel(QStringLiteral("压缩程序(&C):"));
        list_ = new QComboBox;
        list_->setObjectName(kChooserListName);
        list_->setMinimumWidth(260);
        listLabel->setBuddy(list_);
        // Rows are added in the order of entries_, so a row's index is also its index there. Fill
        // and ShowDefaults rely on this; sorting the list would make them pick the wrong
        // compressor.
        for (const CompressorEntry* e : entries_)
            list_->addItem(QString::fromLatin1(e->friendlyName));
        controls->addWidget(listLabel);
        controls->addWidget(list_);

        auto* qualityRow = new QHBoxLayout;
        qualityLabel_ = new QLabel(QStringLiteral("压缩质量(&Q):"));
        quality_ = new QSlider(Qt::Horizontal);
        quality_->setRange(0, 100);
        qualityValue_ = new QLabel;
        // Room for the widest value is reserved up front, so the slider does not change width as
        // the number goes from 9 to 10 or 100.
        qualityValue_->setMinimumWidth(qualityValue_->fontMetrics().horizontalAdvance("100") + 4);
        qualityLabel_->setBuddy(quality_);
        qualityRow->addWidget(qualityLabel_);
        qualityRow->addWidget(quality_, 1);
        qualityRow->addWidget(qualityValue_);
        controls->addLayout(qualityRow);
        connect(quality_, &QSlider::valueChanged, this,
                [this](int v) { qualityValue_->setText(QString::number(v)); });

        if (flags & ICMF_CHOOSE_KEYFRAME)
            controls->addLayout(OptionRow(&keyCheck_, &key_, QStringLiteral("关键帧间隔(&K)"),
                                          QStringLiteral("帧")));
        if (flags & ICMF_CHOOSE_DATARATE)
            controls->addLayout(OptionRow(&rateCheck_, &rate_, QStringLiteral("数据速率(&D)"),
                                          QStringLiteral("KB/秒")));
        if (flags & ICMF_CHOOSE_PREVIEW) {
            preview_ = new QFrame;
            preview_->setObjectName("preview");
            preview_->setFrameShape(QFrame::Panel);
            preview_->setFrameShadow(QFrame::Sunken);
            preview_->setMinimumSize(260, 120);
            auto* nothing = new QLabel(QStringLiteral("没有可预览的视频"), preview_);
            nothing->setAlignment(Qt::AlignCenter);
            (new QVBoxLayout(preview_))->addWidget(nothing);
            // Starts folded away; the preview button below shows and hides it.
            preview_->hide();
            controls->addWidget(preview_);
        }
        controls->addStretch(1);

        auto* buttons = new QVBoxLayout;
        auto* ok = AddButton(buttons, "ok", QStringLiteral("确定"));
        auto* cancel = AddButton(buttons, "cancel", QStringLiteral("取消"));
        // None of the catalogue's compressors has a dialog of its own.
        AddButton(buttons, "configure", QStringLiteral("配置(&F)..."))->setEnabled(false);
        AddButton(buttons, "about", QStringLiteral("关于(&A)"))->setEnabled(false);
        if (preview_) {
            QPushButton* more = AddButton(buttons, "previewButton", QStringLiteral("预览(&P)>>"));
            connect(more, &QPushButton::clicked, this, [this, more] {
                preview_->setVisible(!preview_->isVisible());
                more->setText(preview_->isVisible() ? QStringLiteral("预览(&P)<<")
                                                    : QStringLiteral("预览(&P)>>"));
                adjustSize();
            });
        }
        buttons->addStretch(1);
        ok->setDefault(true);
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

        // The widgets made above had no parent. Installing this layout and adding the columns to
        // it makes them children of the dialog, which then deletes them.
        auto* layout = new QHBoxLayout(this);
        layout->addLayout(controls, 1);
        layout->addLayout(buttons);
        // Keeps the dialog at the size its layout asks for, so it grows and shrinks with the
        // preview and cannot be resized by hand.
        layout->setSizeConstraint(QLayout::SetFixedSize);

        // Connected after the list is filled, because adding the first item already changes the
        // current index from -1 to 0 and would run ShowDefaults too early.
        connect(list_, &QComboBox::currentIndexChanged, this, [this](int) { ShowDefaults(); });
        SelectFrom(record);
    }

    // The choice made, written into the record on OK.
    void Fill(COMPVARS& record) const {
        const int index = list_->currentIndex();
        // With an empty catalogue there is no current row, and the record is left as it was.
        if (index < 0) return;
        const CompressorEntry& entry = *entries_[static_cast<std::size_t>(index)];
        // The old handle is closed just when the record is marked valid; without that flag hic may
        // hold anything. This must come before hic is overwritten, or the handle would leak.
        if ((record.dwFlags & ICMF_COMPVARS_VALID) && record.hic) ICClose(record.hic);
        record.hic = ICOpen(ICTYPE_VIDEO, HandlerCode(entry), ICMODE_COMPRESS);
        record.fccType = ICTYPE_VIDEO;
        record.fccHandler = HandlerCode(entry);
        // 0 stands for an option that is off or was not offered. The spin boxes start at 1, so it
        // cannot be mistaken for an entered value.
        record.lKey = Chosen(keyCheck_, key_) ? key_->value() : 0;
        record.lDataRate = Chosen(rateCheck_, rate_) ? rate_->value() : 0;
        // Scales the slider's 0 to 100 up to ICQUALITY_HIGH: with that at 10000, 75 is stored as
        // 7500. SelectFrom divides by the same factor on the way back.
        record.lQ =
            quality_->isEnabled() ? quality_->value() * (ICQUALITY_HIGH / 100) : ICQUALITY_DEFAULT;
        record.dwFlags |= ICMF_COMPVARS_VALID;
    }

  private:
    static QPushButton* AddButton(QVBoxLayout* column, const char* name, const QString& text) {
        auto* b = new QPushButton(text);
        b->setObjectName(name);
        // A dialog's push buttons are auto-default otherwise, and the focused one would take the
        // Enter key from OK.
        b->setAutoDefault(false);
        column->addWidget(b);
        return b;
    }

    static QHBoxLayout* OptionRow(QCheckBox** check, QSpinBox** value, const QString& text,
                                  const QString& unit) {
        auto* row = new QHBoxLayout;
        *check = new QCheckBox(text);
        *value = new QSpinBox;
        (*value)->setRange(1, 99999);
        row->addWidget(*check);
        row->addStretch(1);
        row->addWidget(*value);
        auto* unitLabel = new QLabel(unit);
        unitLabel->setMinimumWidth(unitLabel->fontMetrics().horizontalAdvance("KB/秒"));
        row->addWidget(unitLabel);
        // Ticking the box enables its number. The signal fires just on a change, so ShowDefaults
        // also sets the enabled state itself.
        QObject::connect(*check, &QCheckBox::toggled, *value, &QWidget::setEnabled);
        return row;
    }

    // The null test on `check` comes first and also protects `value`, as OptionRow creates the two
    // together.
    static bool Chosen(const QCheckBox* check, const QSpinBox* value) {
        return check && check->isEnabled() && check->isChecked() && value->value() > 0;
    }

    // The record's own compressor and settings when it holds a choice, else the first.
    void SelectFrom(const COMPVARS& record) {
        int index = 0;
        // The loop has no break, so of several entries with the same code the last one wins. A
        // zero or unknown code leaves the first row selected.
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (record.fccHandler && HandlerCode(*entries_[i]) == record.fccHandler)
                index = static_cast<int>(i);
        list_->setCurrentIndex(index);
        // Called directly because selecting the row that is already current sends no signal. It
        // must run before the record's settings are applied, since it resets the controls and
        // decides which are enabled.
        ShowDefaults();
        if (!(record.dwFlags & ICMF_COMPVARS_VALID)) return;
        // A negative value, such as ICQUALITY_DEFAULT, keeps the default just set by ShowDefaults.
        if (record.lQ >= 0 && quality_->isEnabled())
            quality_->setValue(static_cast<int>(record.lQ / (ICQUALITY_HIGH / 100)));
        if (keyCheck_ && keyCheck_->isEnabled()) {
            // An interval of 0 unticks the box but leaves the compressor's own interval as the
            // proposed number.
            keyCheck_->setChecked(record.lKey > 0);
            if (record.lKey > 0) key_->setValue(static_cast<int>(record.lKey));
        }
        if (rateCheck_ && rateCheck_->isEnabled()) {
            rateCheck_->setChecked(record.lDataRate > 0);
            if (record.lDataRate > 0) rate_->setValue(static_cast<int>(record.lDataRate));
        }
    }

    // The options the current compressor has, at its own settings.
    void ShowDefaults() {
        const int index = list_->currentIndex();
        if (index < 0) return;
        const Abilities a = AbilitiesOf(*entries_[static_cast<std::size_t>(index)]);
        quality_->setEnabled(a.quality);
        qualityLabel_->setEnabled(a.quality);
        quality_->setValue(a.quality ? kDefaultQuality : 0);
        // Set here as well as by the slider's signal, which stays silent if the value did not
        // change, and to blank out the 0 shown for a compressor without a quality.
        qualityValue_->setText(a.quality ? QString::number(quality_->value()) : QString());
        if (keyCheck_) {
            keyCheck_->setEnabled(a.keyFrames);
            keyCheck_->setChecked(a.keyFrames);
            key_->setValue(static_cast<int>(a.keyEvery));
            key_->setEnabled(a.keyFrames);
        }
        if (rateCheck_) {
            rateCheck_->setEnabled(a.dataRate);
            // Off until asked for, even if the encoder keeps to a rate; its own rate is just
            // proposed.
            rateCheck_->setChecked(false);
            rate_->setValue(a.dataRate ? static_cast<int>(a.kilobytesPerSecond) : 1);
            rate_->setEnabled(false);
        }
    }

    const std::vector<const CompressorEntry*>& entries_ = dshow::ff::AvailableVideoCompressors();
    QComboBox* list_ = nullptr;
    QLabel* qualityLabel_ = nullptr;
    QSlider* quality_ = nullptr;
    QLabel* qualityValue_ = nullptr;
    QCheckBox* keyCheck_ = nullptr;
    QSpinBox* key_ = nullptr;
    QCheckBox* rateCheck_ = nullptr;
    QSpinBox* rate_ = nullptr;
    QFrame* preview_ = nullptr;
};

}  // namespace
}  // namespace vfw

// The size must match COMPVARS exactly, so a record of another layout is refused before its fields
// are read. The QApplication test comes before the first widget is made, which Qt requires.
BOOL ICCompressorChoose(HWND owner, UINT flags, LPVOID, LPVOID, PCOMPVARS record, LPCSTR title) {
    if (!record || record->cbSize != static_cast<LONG>(sizeof(COMPVARS))) return FALSE;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return FALSE;
    mfc::bridge::KeepDefaultColormaps();
    const QString caption =
        title ? QString::fromStdString(win32::GbkToUtf8(title)) : QStringLiteral("视频压缩");
    // The constructor just reads the record. Nothing is written to it until Fill, so cancelling or
    // closing the dialog leaves the caller's earlier choice and its open handle as they were.
    vfw::ChooserDialog dialog(flags, *record, caption);
    // A dialog box to whoever watches window creation: the skin toolkit dresses it as it
    // dresses the framework's own dialogs.
    mfc::bridge::NotifyWindowCreated(mfc::bridge::HwndFromWidget(&dialog));
    // Modal to its owner alone: without one (as the settings button opens it) the main
    // window and the player stay usable while it is open.
    QWidget* ownerWidget = mfc::bridge::WidgetFromHwnd(owner);
    if (mfc::bridge::RunModalLoop(&dialog, ownerWidget, mfc::bridge::LoopKind::Other) !=
        QDialog::Accepted)
        return FALSE;
    dialog.Fill(*record);
    // OK alone is not success: the result is FALSE if no compressor is open, even though Fill may
    // have written the other fields.
    return record->hic != nullptr;
}
