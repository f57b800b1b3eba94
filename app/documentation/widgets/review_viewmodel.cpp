/*
 * Keeps the selection and the user's marks while discovery results are reviewed, and writes marks
 * and parameter renames straight into the result's items. Rows resolve to pointers into the
 * result's vectors, so those vectors must not grow or be reordered while the view model lives.
 * Selecting an item or a tab rebuilds the names form, which exists only while a new item that is a
 * template is selected; valid input in it flows back into that item's renames. A changed mark can
 * be announced for a single row through rowMarked, while everything else that reads the state is
 * told through notifyListeners.
 */
#include "app/documentation/widgets/review_viewmodel.h"

#include "app/documentation/widgets/review_item_list_model.h"
#include "app/documentation/widgets/review_texts.h"
#include "app/protocol/vda5050/vda5050_profile.h"

#include "vlm_kit/src/models/forms/form_control.h"
#include "vlm_kit/src/models/forms/form_group.h"
#include "vlm_kit/src/models/forms/validators.h"

#include <QRegularExpression>

const QString ReviewViewmodel::kParameterNamePattern = QStringLiteral("^[a-zA-Z][a-zA-Z0-9_]*$");

ReviewViewmodel::ReviewViewmodel(DiscoveryResult& result, QObject* parent)
    : VlmChangeNotifier(parent), _result(&result) {
    // Rows of the templates tab index this list, and its entries index newItems: with templates at
    // positions 1 and 3, row 1 leads to newItems[3]. It is filled once, here, and marks set later
    // do not rebuild it.
    for (std::size_t i = 0; i < result.newItems.size(); ++i) {
        if (result.newItems[i].isTemplate()) _templateRows.push_back(int(i));
    }
    // _setSelected calls into the list model, so the model has to exist before the first
    // selection.
    _rows = new ReviewItemListModel(this, this);
    _tab = _firstTab(result);
    if (countOf(_tab) > 0) _setSelected(itemAt(_tab, 0), 0);
    _buildNamesForm();
}

// Drops the form while the members its validators read still exist; the QObject base would delete
// its children only after those members are gone.
ReviewViewmodel::~ReviewViewmodel() { _dropNamesForm(); }

// Goes by priority, with notSeen as the fallback even when it is empty. Three new items with one
// template among them open the templates tab; without a template they open the added tab.
ReviewTab ReviewViewmodel::_firstTab(const DiscoveryResult& result) {
    for (const NewItem& item : result.newItems) {
        if (item.isTemplate()) return ReviewTab::templates;
    }
    if (!result.newItems.empty()) return ReviewTab::added;
    if (!result.changedItems.empty()) return ReviewTab::changed;
    return ReviewTab::notSeen;
}

// Templates count on two tabs, because the added tab lists every new item: five new items with two
// templates give 2 and 5.
int ReviewViewmodel::countOf(ReviewTab tab) const {
    switch (tab) {
    case ReviewTab::templates: return int(_templateRows.size());
    case ReviewTab::added: return int(_result->newItems.size());
    case ReviewTab::changed: return int(_result->changedItems.size());
    case ReviewTab::notSeen: return int(_result->notSeen.size());
    }
    // Reached only by a value outside the enumeration, which the int casts in countOfTab and
    // selectTabIndex can produce; it reads as an empty tab.
    return 0;
}

// The row is not checked here: callers keep it between 0 and countOf(tab) - 1. The pointer
// returned is not owning.
ReviewItem ReviewViewmodel::itemAt(ReviewTab tab, int row) const {
    switch (tab) {
    case ReviewTab::templates: return &_result->newItems[std::size_t(_templateRows[std::size_t(row)])];
    case ReviewTab::added: return &_result->newItems[std::size_t(row)];
    case ReviewTab::changed: return &_result->changedItems[std::size_t(row)];
    case ReviewTab::notSeen: return _result->notSeen[std::size_t(row)].get();
    }
    return static_cast<DocNode*>(nullptr);
}

std::vector<ReviewItem> ReviewViewmodel::items() const {
    std::vector<ReviewItem> out;
    const int n = countOf(_tab);
    out.reserve(std::size_t(n));
    for (int row = 0; row < n; ++row) out.push_back(itemAt(_tab, row));
    return out;
}

// Reduces the three pointer types to one address, so that items are matched by identity: two new
// items with equal contents stay distinct.
static const void* _reviewAddress(const ReviewItem& item) {
    return std::visit([](auto* p) -> const void* { return p; }, item);
}

// Searches the current tab only and gives -1 when the item is not in it. The same new item can
// have different rows: newItems[3] is row 3 on the added tab, but on the templates tab its row is
// its place in _templateRows.
int ReviewViewmodel::_rowOf(const ReviewItem& item) const {
    const void* wanted = _reviewAddress(item);
    switch (_tab) {
    case ReviewTab::templates:
        for (std::size_t i = 0; i < _templateRows.size(); ++i) {
            if (&_result->newItems[std::size_t(_templateRows[i])] == wanted) return int(i);
        }
        return -1;
    case ReviewTab::added: {
        if (_result->newItems.empty()) return -1;
        const auto* first = _result->newItems.data();
        const auto* p = static_cast<const NewItem*>(wanted);
        // Vector elements are contiguous, so the distance from the first one is the row and no
        // search is needed. The type and range tests turn other items into -1.
        if (std::holds_alternative<NewItem*>(item) && p >= first && p < first + _result->newItems.size())
            return int(p - first);
        return -1;
    }
    case ReviewTab::changed: {
        if (_result->changedItems.empty()) return -1;
        const auto* first = _result->changedItems.data();
        const auto* p = static_cast<const ChangedItem*>(wanted);
        if (std::holds_alternative<ChangedItem*>(item) && p >= first && p < first + _result->changedItems.size())
            return int(p - first);
        return -1;
    }
    case ReviewTab::notSeen:
        for (std::size_t i = 0; i < _result->notSeen.size(); ++i) {
            if (_result->notSeen[i].get() == wanted) return int(i);
        }
        return -1;
    }
    return -1;
}

// The list model needs both rows, so the old one is saved before it is overwritten. Listeners are
// not notified here; that is left to the caller.
void ReviewViewmodel::_setSelected(std::optional<ReviewItem> item, int row) {
    const int before = _selectedRow;
    _selected = std::move(item);
    _selectedRow = row;
    _rows->selectionMoved(before, row);
}

// An item outside the current tab can be selected too, with row -1. The form is rebuilt before the
// listeners run, so they see the names that belong to the new selection.
void ReviewViewmodel::select(const ReviewItem& item) {
    _setSelected(item, _rowOf(item));
    _buildNamesForm();
    notifyListeners();
}

void ReviewViewmodel::selectRow(int row) {
    if (row < 0 || row >= countOf(_tab)) return;
    select(itemAt(_tab, row));
}

void ReviewViewmodel::selectTab(ReviewTab tab) {
    // Tab and selection change between beginTab and endTab, so that the list model can bracket the
    // switch. The fields are set directly because _setSelected would report a moved selection in
    // the middle of it.
    _rows->beginTab();
    _tab = tab;
    _selected.reset();
    _selectedRow = -1;
    if (countOf(tab) > 0) {
        _selected = itemAt(tab, 0);
        _selectedRow = 0;
    }
    _rows->endTab();
    _buildNamesForm();
    notifyListeners();
}

void ReviewViewmodel::_markRowOf(const void* item) {
    // The item's row in the current tab: the selected one is the common case.
    if (_selected && _reviewAddress(*_selected) == item) {
        if (_selectedRow >= 0) Q_EMIT rowMarked(_selectedRow);
        return;
    }
    // Only these two tabs list new items. The casts rely on callers passing a NewItem's address,
    // and _rowOf does not write through the pointer.
    if (_tab == ReviewTab::added || _tab == ReviewTab::templates) {
        const int row = _rowOf(const_cast<NewItem*>(static_cast<const NewItem*>(item)));
        if (row >= 0) Q_EMIT rowMarked(row);
    }
}

void ReviewViewmodel::setAccept(NewItem& item, bool accept) {
    item.accept = accept;
    // Accepting an ignored item lifts the ignore mark, while withdrawing acceptance leaves that
    // mark as it is.
    if (accept) item.ignore = false;
    _markRowOf(&item);
    notifyListeners();
}

void ReviewViewmodel::setAsTemplate(NewItem& item, bool asTemplate) {
    item.asTemplate = asTemplate;
    _markRowOf(&item);
    notifyListeners();
}

void ReviewViewmodel::setIgnore(NewItem& item, bool ignore) {
    item.ignore = ignore;
    notifyListeners();
}

void ReviewViewmodel::setAdopt(DocDifference& difference, bool adopt) {
    difference.adopt = adopt;
    notifyListeners();
}

void ReviewViewmodel::setSelectedIgnore(bool ignore) {
    if (_selected && std::holds_alternative<NewItem*>(*_selected)) setIgnore(*std::get<NewItem*>(*_selected), ignore);
}

void ReviewViewmodel::setSelectedAdopt(int difference, bool adopt) {
    if (!_selected || !std::holds_alternative<ChangedItem*>(*_selected)) return;
    auto& differences = std::get<ChangedItem*>(*_selected)->differences;
    // The index counts within the selected item's own differences; one out of range changes
    // nothing.
    if (difference < 0 || std::size_t(difference) >= differences.size()) return;
    setAdopt(differences[std::size_t(difference)], adopt);
}

void ReviewViewmodel::setRowChecked(int row, bool checked) {
    if (row < 0 || row >= countOf(_tab)) return;
    const ReviewItem item = itemAt(_tab, row);
    // Rows of the changed and notSeen tabs hold other types, so a check there has no effect.
    if (!std::holds_alternative<NewItem*>(item)) return;
    if (_tab == ReviewTab::templates) setAsTemplate(*std::get<NewItem*>(item), checked);
    else setAccept(*std::get<NewItem*>(item), checked);
}

// Without a names form there is nothing to validate, so applying is allowed.
bool ReviewViewmodel::canApply() const { return !_namesForm || _namesForm->valid(); }

// The names form --------------------------------------------------------------

void ReviewViewmodel::_dropNamesForm() {
    // With no form the loop is empty and deleting a null pointer does nothing, so dispose and the
    // destructor can both come through here.
    for (const auto& c : _namesSubscription) disconnect(c);
    _namesSubscription.clear();
    delete _namesForm;
    _namesForm = nullptr;
}

void ReviewViewmodel::_buildNamesForm() {
    _dropNamesForm();
    _buildNamesFormFor();
    // Emitted even when no form was built, since losing the previous form is a change as well.
    Q_EMIT namesFormChanged();
}

QStringList ReviewViewmodel::parameterNames() const { return _namesForm ? _namesForm->controlNames() : QStringList(); }

void ReviewViewmodel::_buildNamesFormFor() {
    if (!_selected || !std::holds_alternative<NewItem*>(*_selected)) return;
    NewItem& item = *std::get<NewItem*>(*_selected);
    if (!item.isTemplate()) return;

    // Validators may run while controls are still being added. Until the flag is cleared the
    // uniqueness check answers true instead of judging an incomplete form.
    _building = true;
    auto* form = new FormGroup(this);
    static const QRegularExpression pattern(kParameterNamePattern);
    for (const QString& name : item.parameterNames()) {
        // A rename stored by an earlier visit to this item comes back as the field's text;
        // otherwise the parameter's own name is shown.
        auto* control = new FormControl(item.renames.value(name).value_or(name));
        control->setValidators({
            Validators::required(),
            Validators::pattern(pattern),
            Validators::predicate(QStringLiteral("unique"),
                                  [this, name](const QVariant&) { return !_validateUnique(name); }),
        });
        control->setValidationMessage(QStringLiteral("pattern"), QStringLiteral("docreview.parameter.error"));
        control->setValidationMessage(QStringLiteral("unique"), QStringLiteral("docreview.parameter.unique.error"));
        form->addControl(name, control);
    }
    _namesForm = form;
    _building = false;
    // Runs the real uniqueness check now that all the fields exist. The fields are connected only
    // afterwards, so opening the form does not write to the renames.
    form->updateValueAndValidity(false);
    for (const QString& name : form->controlNames()) {
        _namesSubscription << connect(form->control(name), &AbstractControl::valueChanged, this,
                                      [this] { _applyNames(); });
    }
}

bool ReviewViewmodel::_validateUnique(const QString& name) const {
    if (_building || !_namesForm) return true;
    const AbstractControl* self = _namesForm->control(name);
    if (!self) return true;
    const QString text = self->value().toString().trimmed();
    // Each field is compared with the others but not with itself. With parameters id and zone,
    // entering "id" for zone makes both fields clash.
    for (const QString& other : _namesForm->controlNames()) {
        if (other == name) continue;
        if (_namesForm->control(other)->value().toString() == text) return false;
    }
    return true;
}

void ReviewViewmodel::_applyNames() {
    if (!_namesForm || !_selected || !std::holds_alternative<NewItem*>(*_selected)) return;
    // Uniqueness depends on the other fields, so editing one can settle or cause a clash in
    // another. All are checked again before the form's validity is read.
    for (const QString& name : _namesForm->controlNames()) _namesForm->control(name)->updateValueAndValidity(false);
    // While a name is invalid the item keeps the renames of the last valid state.
    if (_namesForm->valid()) {
        NewItem& item = *std::get<NewItem*>(*_selected);
        item.renames.clear();
        for (const QString& name : item.parameterNames()) {
            const QString chosen = _namesForm->control(name)->value().toString().trimmed();
            // Only real changes are stored: with id kept and zone renamed to area, the map holds
            // zone alone.
            if (chosen != name) item.renames.insert(name, chosen);
        }
        if (_selectedRow >= 0) Q_EMIT rowMarked(_selectedRow);
    }
    notifyListeners();
}

// The VDA 5050 hint ------------------------------------------------------------

std::optional<Vda5050Hint> ReviewViewmodel::vda5050Hint() {
    // The flag is separate from the hint because "none found" is also an answer; without it such a
    // result would be searched on every call.
    if (!_hintWorkedOut) {
        _hint = _findHint();
        _hintWorkedOut = true;
    }
    return _hint;
}

// The first topic that matches the profile and has a readable major version wins, in the order of
// the new items and their instances. A missing interface name does not rule a topic out; it
// becomes an empty string.
std::optional<Vda5050Hint> ReviewViewmodel::_findHint() const {
    const auto profile = std::make_shared<Vda5050Profile>();
    for (const NewItem& item : _result->newItems) {
        for (const QString& topic : item.observed.instances) {
            const auto match = profile->matchTopic(topic);
            if (!match) continue;
            const auto major = match->fields.value(QStringLiteral("majorVersion"));
            if (!major) continue;
            const auto version = VdaVersion::parse(QStringView(*major));
            if (!version) continue;
            return Vda5050Hint{*version, match->fields.value(QStringLiteral("interfaceName")).value_or(QString())};
        }
    }
    return std::nullopt;
}

QVariantMap ReviewViewmodel::hintResult() {
    const auto hint = vda5050Hint();
    if (!hint) return {};
    return {{QStringLiteral("majorVersion"), hint->majorVersion.name()},
            {QStringLiteral("interfaceName"), hint->interfaceName}};
}

void ReviewViewmodel::dispose() {
    _dropNamesForm();
    VlmChangeNotifier::dispose();
}

QVariantMap ReviewViewmodel::summary() { return ReviewTexts::summaryOf(*this); }

QVariantMap ReviewViewmodel::detail() const { return ReviewTexts::detailOf(*this); }
