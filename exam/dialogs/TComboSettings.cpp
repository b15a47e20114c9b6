/*
 * Keeps the entries of a combo box in QSettings as a string list: loading replaces the box's model
 * with the stored list, and saving writes the list back with the current text added if it is new.
 */
#include "TComboSettings.h"

#include <QComboBox>
#include <QSettings>
#include <QStringList>
#include <QStringListModel>

namespace {

void load(QSettings& settings, const QString& key, QComboBox* combo, bool sorted)
{
    QStringList list = settings.value(key).toStringList();
    if (sorted)
        list.sort(Qt::CaseInsensitive);
    // The old model, if the combo box owned it, goes with the combo box.
    combo->setModel(new QStringListModel(list, combo->window()));
    // A new model makes the box select its first entry; in an editable box this empties the text
    // again.
    combo->setCurrentText(QString());
}

} // namespace

void loadComboFromSettings(QSettings& settings, const QString& key, QComboBox* combo)
{
    load(settings, key, combo, false);
}

void loadComboList(QSettings& settings, const QString& key, QComboBox* combo)
{
    load(settings, key, combo, true);
}

void saveComboToSettings(QSettings& settings, const QString& key, QComboBox* combo)
{
    QStringList list;
    if (auto* model = qobject_cast<QStringListModel*>(combo->model())) {
        list = model->stringList();
    } else {
        for (int i = 0; i < combo->count(); ++i)
            list.append(combo->itemText(i));
    }
    const QString current = combo->currentText().trimmed();
    // Case counts: "Smith" and "smith" are two entries, while "Smith " is trimmed first and adds
    // nothing.
    if (!current.isEmpty() && !list.contains(current, Qt::CaseSensitive))
        list.append(current);
    settings.setValue(key, list);
}
