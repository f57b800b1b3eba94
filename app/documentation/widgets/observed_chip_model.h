#pragma once

#include <QAbstractListModel>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// The chips of one group of the observed panel (a parameter's values, the
// user properties): one row per chip, role "chip" its text. A new list of
// texts changes only the rows that differ and adds or removes rows at the
// end, so the shown chips are kept and only changed texts are laid out anew.
class ObservedChipModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the observed panel's model")

public:
    enum Role { ChipRole = Qt::UserRole + 1 };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QStringList& texts() const { return _texts; }
    void setTexts(const QStringList& texts);

private:
    QStringList _texts;
};
