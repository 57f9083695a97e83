// Resource and command ids shared by the resource script and the program.
#pragma once

#define IDI_ZELVO 10
#define IDW_CLICK 11
#define IDB_ENTRY_UNCHECKED 20
#define IDB_ENTRY_CHECKED 21
#define IDB_MONITOR_GLYPHS 22
// Cursors 100..110: hollow and filled star, up-down arrow, chevrons up and
// down, diamond, bar arrows, four-way arrows, magnifier, hollow and filled
// circle.
#define IDC_FIRST_CURSOR 100
#define IDC_LAST_CURSOR 110
// The panels of the open and save dialogs, 40 + dialog kind.
#define IDD_OPEN_PANEL 40
#define IDD_MIDI_PANEL 41
#define IDD_WAVE_PANEL 42
#define IDD_MP3_PANEL 43
#define IDD_PDF_PANEL 44
#define IDC_SUPPRESS_TEXT 300
#define IDC_UNICODE_TEXT 301
#define IDC_LANDSCAPE 302
#define IDC_PAPER_A0 303
#define IDC_PAPER_A4 307
#define IDC_TEMPO_MAP 308
#define IDC_WAVE_SIZE 200
#define IDC_LAME_LABEL 201
#define IDC_LAME_OPTIONS 400
#define IDR_MAIN_MENU 30
// The score monitor's label letter menu; items 1000..1006.
#define IDR_LABEL_LETTERS 31
#define IDD_STARTUP 99
// Window captions, in the string table of each language.
#define IDS_STARTING_CAPTION 3000
#define IDS_MANUAL_CAPTION 3001
#define IDS_MONITOR_CAPTION 3002
#define IDS_COLOUR_MAP_CAPTION 3003
#define IDS_ENGRAVING_CAPTION 3004

// Menu bar commands; id - 2000 indexes the command letters "OLDEWBCHXTRUVMFSPZAJK".
#define CMD_OPEN 2000
#define CMD_RELOAD 2001
#define CMD_EDIT 2002
#define CMD_EXPORT_MIDI 2003
#define CMD_EXPORT_WAVE 2004
#define CMD_EXPORT_MP3 2005
#define CMD_EXPORT_PDF 2006
#define CMD_MANUAL 2007
#define CMD_EXIT 2008
#define CMD_ALWAYS_ON_TOP 2009
#define CMD_REPEAT_SONG 2010
#define CMD_REPEAT_ALBUM 2011
#define CMD_REPEAT_SHUFFLE 2012
#define CMD_MEMBERS 2013
#define CMD_FINGERS 2014
#define CMD_MONITOR 2015
#define CMD_INSTRUMENTS 2016
#define CMD_DRUMS 2017
#define CMD_VENUE 2018
#define CMD_FONTS 2019
#define CMD_COLOURS 2020
#define CMD_STATUS 2021
