#pragma once

#include "home/RecordingFacts.h"
#include "project/Project.h"

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <optional>

class QGraphicsDropShadowEffect;
class QVariantAnimation;

namespace tavelo {

class HomeModel;
class KButton;

// One recording of the library: its thumbnail with the kind badge, the site of an auto demo and
// the length after the cuts, then its title and subtitle. Under the pointer it lifts, outlines
// itself, and shows a play mark and the Show in Files and Move to Trash buttons. A click opens the
// recording; a secondary click offers Open, Show in Files and Move to Trash.
//
// The picture and the file facts are read off the GUI thread the first time the card is painted
// (so only cards scrolled into view read anything). The picture is kept at the size the card
// shows it, read again when the card has grown, and let go of by releasePicture() (the library
// does so for cards far off screen) until the card is painted again.
class RecordingCard : public QWidget {
    Q_OBJECT
public:
    // The picture's aspect (16 : 10), the card's corner radius, and how far it lifts.
    static constexpr qreal kPictureAspect = 1.6;
    static constexpr qreal kRadius = 14;
    static constexpr qreal kLift = 2;

    RecordingCard(HomeModel& model, const Project& project, QWidget* parent = nullptr);

    const Project& project() const { return project_; }
    // The project as listed anew (same folder): its meta may have changed.
    void setProject(const Project& project);

    // The card's height at a width, lift room included.
    static int heightForCardWidth(int width);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return heightForCardWidth(width); }

    QString title() const;
    QString subtitle() const;
    QString lengthText() const;
    // Set once the background read has come back.
    std::optional<RecordingFacts> facts() const { return facts_; }
    QImage thumbnail() const { return thumbnail_; }
    bool isLoaded() const { return loaded_; }

    bool isHovering() const { return hovering_; }
    // 0…1: how far the hover look has come.
    qreal hoverProgress() const { return hoverProgress_; }
    // The card's own rectangle now (below the lift room, moved up while lifting).
    QRectF cardRect() const;

    // The two buttons over the picture, made the first time the pointer comes over the card.
    KButton* revealButton() const { return reveal_; }
    KButton* trashButton() const { return trash_; }

    // Drops the picture (a read under way included); the next paint reads it again.
    void releasePicture();

    // The context menu's actions, for the menu and for tests.
    void openProject();
    void showInFiles();
    void moveToTrash();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void load();
    void setHovering(bool hovering);
    void makeButtons();
    void placeButtons();
    // A soft shadow under the lifted card, there only while it lifts.
    void updateShadow();
    QRectF pictureRect() const;
    // The picture's area in device pixels.
    QSize shownPictureSize() const;
    // Whether the picture held was read for about `wanted` or larger.
    bool pictureFits(QSize wanted) const;

    HomeModel& model_;
    Project project_;
    QImage thumbnail_;
    std::optional<RecordingFacts> facts_;
    QSize pictureAskedFor_;
    std::uint64_t pictureGeneration_ = 0;
    bool loaded_ = false;
    bool loading_ = false;
    bool hovering_ = false;
    bool pressed_ = false;
    qreal hoverProgress_ = 0;
    QVariantAnimation* hover_;
    QGraphicsDropShadowEffect* shadow_ = nullptr;
    KButton* reveal_ = nullptr;
    KButton* trash_ = nullptr;
};

} // namespace tavelo
