// Numeric ids of the dialog resources: controls, toolbar and menu commands, string table entries.
// Shared by the resource script and the dialog code. Plain #defines so the resource compiler can
// read it too.
#ifndef XAMO_RESOURCE_IDS_H
#define XAMO_RESOURCE_IDS_H

// Controls. The same id names the same slot in both dialogs.
#define IDC_TO 1000
#define IDC_CC 1001
#define IDC_BCC 1002  // compose: Bcc
#define IDC_DATE 1002 // view: Date
#define IDC_SUBJECT 1003
#define IDC_BODY 1004
#define IDC_TO_LABEL 1005
#define IDC_CC_LABEL 1006
#define IDC_BCC_LABEL 1007
#define IDC_DATE_LABEL 1007
#define IDC_SUBJECT_LABEL 1008
#define IDC_TOOLBAR 1009
#define IDC_FROM_LABEL 1012
#define IDC_FROM 1013
#define IDC_ATTACHMENTS 1017

// Toolbar button commands (never control ids).
#define IDB_SEND 1010
#define IDB_ATTACH 1011
#define IDB_UNDO 1012
#define IDB_CUT 1013
#define IDB_COPY 1014
#define IDB_PASTE 1015
#define IDB_IMPORTANCE 1016
#define IDB_REPLY 1018
#define IDB_REPLY_ALL 1019
#define IDB_FORWARD 1020

// Menu commands.
#define IDM_SEND 40002
#define IDM_CLOSE 40004
#define IDM_CUT 40005
#define IDM_COPY 40006
#define IDM_PASTE 40007
#define IDM_SELECT_ALL 40008
#define IDM_UNDO 40009
#define IDM_IMPORTANCE_LOW 40010
#define IDM_IMPORTANCE_NORMAL 40011
#define IDM_IMPORTANCE_HIGH 40012
#define IDM_LIST_ATTACH 40013
#define IDM_LIST_SELECT_ALL 40014
#define IDM_LIST_LARGE_ICONS 40015
#define IDM_LIST_SMALL_ICONS 40016
#define IDM_LIST_LIST 40017
#define IDM_LIST_OPEN 40018
#define IDM_LIST_REMOVE 40019
#define IDM_IMPORT_FILE 40020
#define IDM_LIST_SAVE_AS 40021
#define IDM_REPLY 40022
#define IDM_REPLY_ALL 40023
#define IDM_FORWARD 40024
#define IDM_SAVE_AS 40025
#define IDM_HELP 40027

// String table.
#define IDS_SEND 1
#define IDS_ATTACH_FILE 2
#define IDS_NO_RECIPIENTS 5
#define IDS_INVALID_RECIPIENT 6
#define IDS_CANNOT_ATTACH 7
#define IDS_UPDATE_MESSAGE 9
#define IDS_UNDO 10
#define IDS_CUT 11
#define IDS_COPY 12
#define IDS_PASTE 13
#define IDS_IMPORTANCE_HIGH 14
#define IDS_IMPORTANCE_NORMAL 15
#define IDS_IMPORTANCE_LOW 16
#define IDS_CANNOT_IMPORT 17
#define IDS_REPLY 18
#define IDS_REPLY_ALL 19
#define IDS_FORWARD 20

#endif // XAMO_RESOURCE_IDS_H
