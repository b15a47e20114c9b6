#pragma once

class QComboBox;
class QSettings;
class QString;

// Combo boxes that remember every value chosen or typed into them: one
// string list under one settings key. A loader installs a string-list model
// parented to the combo box's window, so it lives as long as the dialog.

// Fills the combo box in stored order and clears its current text.
void loadComboFromSettings(QSettings& settings, const QString& key, QComboBox* combo);
// The same, sorted case-insensitively first.
void loadComboList(QSettings& settings, const QString& key, QComboBox* combo);
// Writes the combo box's items, in model order and with any duplicates,
// plus its trimmed current text when that is new (case-sensitive). Works
// with whatever model the combo box has.
void saveComboToSettings(QSettings& settings, const QString& key, QComboBox* combo);
