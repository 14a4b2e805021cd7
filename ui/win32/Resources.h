// Identifiers of the program's resources, shared by the resource script and the code.
#pragma once

// The lowest icon number: Windows shows it as the program's own.
#define IDI_AFCDESK 100
#define IDI_FOLDER 101
#define IDD_ASKTEXT 201
#define IDC_ASKTEXT_LABEL 202
#define IDC_ASKTEXT_EDIT 203
