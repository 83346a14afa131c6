#pragma once

#include "home/LibraryListing.h"

#include <QHash>
#include <QWidget>

#include <vector>

class QLineEdit;
class QScrollArea;
class QStackedLayout;

namespace tavelo {

class HomeModel;
class KButton;
class KSegmented;
class KText;
class LibraryPanelModel;
class RecordingCard;

// The number of recordings beside the library's title, in digits of equal width on a capsule.
class CountChip : public QWidget {
    Q_OBJECT
public:
    explicit CountChip(QWidget* parent = nullptr);
    void setCount(std::size_t count);
    QString text() const { return text_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

// The library's search field: a magnifying glass and a borderless line edit in a rounded frame.
class SearchField : public QWidget {
    Q_OBJECT
public:
    explicit SearchField(QWidget* parent = nullptr);
    QLineEdit* edit() const { return edit_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLineEdit* edit_;
};

// The placeholder of an empty library, with its two ways to make a first video.
class EmptyLibrary : public QWidget {
    Q_OBJECT
public:
    explicit EmptyLibrary(HomeModel& model, QWidget* parent = nullptr);
    KButton* autoDemoButton() const { return autoDemo_; }
    KButton* recordButton() const { return record_; }

private:
    KButton* autoDemo_;
    KButton* record_;
};

// The cards of the listing by day: each group's title in capitals, then its cards in as many
// columns of 230 to 340 points as fit, 18 apart. Lays its cards out itself.
class LibraryGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinColumn = 230;
    static constexpr int kMaxColumn = 340;
    static constexpr int kSpacing = 18;

    explicit LibraryGrid(QWidget* parent = nullptr);

    struct Group {
        QString title;
        std::vector<RecordingCard*> cards;
    };
    void setGroups(std::vector<Group> groups);
    const std::vector<Group>& groups() const { return groups_; }

    // The columns and their width for a width of `width` points.
    static int columnCount(int width);
    static qreal columnWidth(int width);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Places the cards for `width` (when `place`), and returns the height they take.
    int arrange(int width, bool place) const;

    std::vector<Group> groups_;
};

// The home window's right-hand panel: the library's title, count and Show in Files, the search
// field and the kind filter, and below them the empty-library placeholder, the no-match text, or
// the recordings grouped by day.
class LibraryPanel : public QWidget {
    Q_OBJECT
public:
    explicit LibraryPanel(HomeModel& model, QWidget* parent = nullptr);

    LibraryPanelModel& listing() const { return *listing_; }
    CountChip* countChip() const { return count_; }
    KButton* showInFilesButton() const { return showInFiles_; }
    SearchField* searchField() const { return search_; }
    KSegmented* filterControl() const { return filter_; }
    QWidget* controlsRow() const { return controls_; }
    EmptyLibrary* emptyLibrary() const { return empty_; }
    KText* noMatchText() const { return noMatch_; }
    LibraryGrid* grid() const { return grid_; }
    QScrollArea* scrollArea() const { return scroll_; }
    // The card of a listed project, by folder; null when it is not listed.
    RecordingCard* card(const QString& folder) const { return cards_.value(folder); }
    // What the body shows now.
    LibraryBody body() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    // Lets the cards far above or below the view drop their pictures.
    void releaseFarPictures();

    HomeModel& model_;
    LibraryPanelModel* listing_;
    CountChip* count_;
    KButton* showInFiles_;
    QWidget* controls_;
    SearchField* search_;
    KSegmented* filter_;
    QStackedLayout* body_;
    EmptyLibrary* empty_;
    KText* noMatch_;
    QScrollArea* scroll_;
    LibraryGrid* grid_;
    QHash<QString, RecordingCard*> cards_;
};

} // namespace tavelo
