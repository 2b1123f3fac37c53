#pragma once
// Qt's own texts in Turkish: the print dialog, the file and folder dialogs, the input box and
// the context menus of text fields speak the user's language. The program's own message boxes
// (Platform.h) set their captions and buttons themselves and keep them as they are.

class QCoreApplication;

namespace fatura {

// Loads Qt's Turkish translation (qtbase_tr.qm from Qt's translations folder, Debian package
// qt6-translations-l10n) into app. Returns false, changing nothing, when it is not installed.
bool installQtTurkish(QCoreApplication& app);

} // namespace fatura
