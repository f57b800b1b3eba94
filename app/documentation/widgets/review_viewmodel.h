#pragma once

// The state behind the discovery review: which tab is shown and which item
// is selected, the marks the user sets (accept, as template, ignore, adopt),
// written straight into the result's own items, the form that renames a
// template's parameters, and the VDA 5050 version and interface found in the
// new topics, which lets the dialog offer that standard's preset.

#include "app/common/utils/enum_names.h"
#include "app/documentation/engine/discovery_merger.h"
#include "app/model/protocol/vda_version.h"

#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <variant>
#include <vector>

class FormGroup;
class ReviewItemListModel;

enum class ReviewTab { templates, added, changed, notSeen };
inline constexpr EnumNames<ReviewTab, 4> kReviewTabNames({{
    {ReviewTab::templates, "templates"},
    {ReviewTab::added, "added"},
    {ReviewTab::changed, "changed"},
    {ReviewTab::notSeen, "notSeen"},
}});

// The VDA 5050 major version and interface name found in the new topics.
struct Vda5050Hint {
    VdaVersion majorVersion = VdaVersion::v2;
    QString interfaceName;

    bool operator==(const Vda5050Hint&) const = default;
};

// One item of a tab: a new item, a changed item or a documented node that was
// not seen. Points into the result under review.
using ReviewItem = std::variant<NewItem*, ChangedItem*, DocNode*>;

class ReviewViewmodel : public VlmChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made with a discovery result")
    Q_PROPERTY(int tab READ tabIndex NOTIFY changed)
    Q_PROPERTY(int selectedRow READ selectedRow NOTIFY changed)
    Q_PROPERTY(bool canApply READ canApply NOTIFY changed)
    // Replaced by a selection only, so that the name fields keep their focus
    // while the user types.
    Q_PROPERTY(FormGroup* namesForm READ namesForm NOTIFY namesFormChanged)
    Q_PROPERTY(QStringList parameterNames READ parameterNames NOTIFY namesFormChanged)
    Q_PROPERTY(ReviewItemListModel* rows READ rows CONSTANT)
    // The screen's texts (see ReviewTexts): the summary lines, the hint box
    // and the detail pane of `selected`.
    Q_PROPERTY(QVariantMap summary READ summary NOTIFY changed)
    Q_PROPERTY(QVariantMap detail READ detail NOTIFY changed)

public:
    // The result stays the caller's and must outlive the view model; its
    // lists are never changed, only the marks and renames of its items.
    explicit ReviewViewmodel(DiscoveryResult& result, QObject* parent = nullptr);
    ~ReviewViewmodel() override;

    static const QString kParameterNamePattern;

    DiscoveryResult& result() const { return *_result; }
    ReviewTab tab() const { return _tab; }
    int tabIndex() const { return int(_tab); }
    const std::optional<ReviewItem>& selected() const { return _selected; }
    // The row of `selected` in the current tab, or -1.
    int selectedRow() const { return _selectedRow; }
    FormGroup* namesForm() const { return _namesForm; }
    ReviewItemListModel* rows() const { return _rows; }
    QStringList parameterNames() const;

    // The items of the current tab, and of any tab by row.
    std::vector<ReviewItem> items() const;
    int countOf(ReviewTab tab) const;
    ReviewItem itemAt(ReviewTab tab, int row) const;
    Q_INVOKABLE int countOfTab(int tab) const { return countOf(ReviewTab(tab)); }

    void select(const ReviewItem& item);
    Q_INVOKABLE void selectRow(int row);
    void selectTab(ReviewTab tab);
    Q_INVOKABLE void selectTabIndex(int tab) { selectTab(ReviewTab(tab)); }

    void setAccept(NewItem& item, bool accept);
    void setAsTemplate(NewItem& item, bool asTemplate);
    void setIgnore(NewItem& item, bool ignore);
    void setAdopt(DocDifference& difference, bool adopt);

    bool canApply() const;
    // Worked out on first use and kept.
    std::optional<Vda5050Hint> vda5050Hint();

    QVariantMap summary();
    QVariantMap detail() const;
    // The selected new item's marks and a difference of the selected changed
    // item, for the detail pane.
    Q_INVOKABLE void setSelectedIgnore(bool ignore);
    Q_INVOKABLE void setSelectedAdopt(int difference, bool adopt);
    // The check box of a row: `asTemplate` on the templates tab, `accept` on
    // the added tab.
    Q_INVOKABLE void setRowChecked(int row, bool checked);
    // The hint as the dialog's result: {majorVersion: "v2"|"v3", interfaceName}.
    Q_INVOKABLE QVariantMap hintResult();

    void dispose() override;

Q_SIGNALS:
    // A mark of the item at `row` of the current tab changed.
    void rowMarked(int row);
    void namesFormChanged();

private:
    static ReviewTab _firstTab(const DiscoveryResult& result);
    void _buildNamesForm();
    void _buildNamesFormFor();
    void _dropNamesForm();
    void _applyNames();
    bool _validateUnique(const QString& name) const;
    std::optional<Vda5050Hint> _findHint() const;
    int _rowOf(const ReviewItem& item) const;
    void _markRowOf(const void* item);
    void _setSelected(std::optional<ReviewItem> item, int row);

    DiscoveryResult* _result;
    std::vector<int> _templateRows;  // indices of the templates among the new items
    ReviewTab _tab = ReviewTab::notSeen;
    std::optional<ReviewItem> _selected;
    int _selectedRow = -1;
    FormGroup* _namesForm = nullptr;  // a child of the view model
    QList<QMetaObject::Connection> _namesSubscription;
    bool _building = false;
    bool _hintWorkedOut = false;
    std::optional<Vda5050Hint> _hint;
    ReviewItemListModel* _rows;
};
