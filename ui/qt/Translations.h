// Qt's own texts (dialog buttons, file dialogs) in the window's language.
#pragma once

class QCoreApplication;

// Loads Qt's translations for the system's locale; where there are none (an
// English system, say), Simplified Chinese, the language of this window.
void InstallQtTranslations(QCoreApplication& application);
