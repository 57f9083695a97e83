#!/usr/bin/env python3
"""Writes resources/tool_dialogs.rc: the templates of the audition, wave
shaping and venue dialogs, whose many buttons follow a grid. Run it again
after changing a layout; the output is checked in."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
out = []
w = out.append

def dialog(ident, width, height, caption, font):
    w(f'{ident} DIALOGEX 0, 0, {width}, {height}')
    w('STYLE DS_3DLOOK | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU')
    w('EXSTYLE WS_EX_TOOLWINDOW')
    w(f'CAPTION "{caption}"')
    w(f'FONT {font}')
    w('BEGIN')

def end():
    w('END')
    w('')

def text(label, ident, x, y, cx, cy, style=''):
    w(f'  LTEXT "{label}", {ident}, {x}, {y}, {cx}, {cy}, SS_NOPREFIX{style}')

def button(label, ident, x, y, cx, cy, style=''):
    w(f'  PUSHBUTTON "{label}", {ident}, {x}, {y}, {cx}, {cy}{style}')

def scrollbar(ident, x, y, cx, cy, vertical=False):
    kind = 'SBS_VERT' if vertical else 'SBS_HORZ'
    w(f'  SCROLLBAR {ident}, {x}, {y}, {cx}, {cy}, {kind} | WS_TABSTOP')

def trackbar(ident, x, y, cx, cy, ticks=False):
    style = 'TBS_AUTOTICKS' if ticks else 'TBS_NOTICKS'
    w(f'  CONTROL "", {ident}, "msctls_trackbar32", {style} | WS_TABSTOP, {x}, {y}, {cx}, {cy}')

# Each dialog in Japanese, then in English: Windows picks the block of the
# user interface language. The English texts are shorter or as long as the
# room the Japanese layout gives them.
ENGLISH = {
    '楽器の試聴': 'Instrument audition', '音程': 'Pitch', '音色/バリエーション': 'Program/ variation',
    '■ 音止': '■ Stop', '波形加工 ⇒': 'Shaping ⇒', 'ドラムの試聴': 'Drum audition',
    '10進[16進]': 'dec [hex]', 'ピッチベンド': 'Pitch bend', '波形加工': 'Sound shaping',
    '強弱': 'Vel.', '残響': 'Rev.', '揺らぎ': 'Vib.', 'コーラス': 'Cho.', '出力変位': 'Output',
    '変調': 'Mod.', '周波数': 'Freq.', '初期化': 'Reset', '演奏会場の確認': 'Venue',
    ' 残響設定 ': ' Reverb ', ' コーラス設定 ': ' Chorus ', '(無指定)': '(none)',
    '大スタジオ': 'Room 1', '小スタジオ': 'Room 2', '中スタジオ': 'Room 3', '硬ホール': 'Hall 1',
    '軟ホール*': 'Hall 2*', '金属エコー': 'Plate', '山彦エコー': 'Delay', '左右エコー': 'Pan delay',
    '歪コーラス': 'Chorus 1', '波コーラス': 'Chorus 2', '深コーラス*': 'Chorus 3*', '密コーラス': 'Chorus 4',
    '混合うねり': 'FB chorus', '干渉うねり': 'Flanger', '山彦うねり': 'Short delay', '反射うねり': 'Delay FB',
}


def dialogs(t):
    # The instrument audition: 128 program buttons, eight columns of sixteen
    # (two groups of eight each), filled column by column.
    dialog(52, 449, 313, t('楽器の試聴'), '9, "MS UI Gothic"')
    for p in range(128):
        col, row = divmod(p, 16)
        y = 6 + row * 14 + (4 if row >= 8 else 0)
        button('', 2000 + p, 6 + col * 55, y, 54, 13, ', BS_LEFT')
    text(t('音程'), -1, 6, 248, 40, 10)
    scrollbar(401, 48, 246, 190, 11)
    text(t('音色/バリエーション'), -1, 6, 266, 40, 20)
    scrollbar(402, 48, 266, 190, 11)
    button('', 302, 246, 244, 70, 15)
    button('x0', 301, 320, 244, 30, 15)
    text('', 201, 246, 264, 104, 14, ' | SS_CENTERIMAGE')
    text('', 202, 354, 264, 88, 14, ' | SS_CENTERIMAGE')
    button('♪', 6, 6, 288, 60, 18)
    button(t('■ 音止'), 7, 70, 288, 60, 18)
    button(t('波形加工 ⇒'), 300, 372, 288, 70, 18)
    end()

    # The drum audition: twelve kits, then the notes 24..88 by octave columns
    # and pitch-class rows.
    kits = [(1, 'Standard'), (9, 'Room'), (17, 'Rock'), (25, 'Electron'), (26, 'Analog'), (27, 'Dance'),
            (33, 'Jazz'), (41, 'Brush'), (49, 'Classic'), (50, 'Ethnic'), (53, 'Asia'), (57, 'SFX')]
    dialog(53, 449, 289, t('ドラムの試聴'), '9, "MS UI Gothic"')
    for i, (k, name) in enumerate(kits):
        group = ' | WS_GROUP' if i == 0 else ''
        w(f'  CONTROL "( {k} )\\n{name}", {4000 + k}, "Button", BS_AUTORADIOBUTTON | BS_PUSHLIKE | BS_MULTILINE | WS_TABSTOP{group}, {6 + i * 37}, 4, 35, 22')
    for c in range(6):
        text(f'o{c + 1}', 5012 + c, 40 + c * 68, 30, 66, 10, ' | SS_CENTER')
    for r in range(12):
        text('', 5000 + r, 6, 42 + r * 14, 32, 13, ' | SS_CENTERIMAGE')
    for n in range(24, 89):
        c, r = divmod(n - 24, 12)
        group = ', BS_LEFT | WS_GROUP' if n in (24, 36, 48, 60, 72, 84) else ', BS_LEFT'
        button('', 2000 + n, 40 + c * 68, 42 + r * 14, 66, 13, group)
    text('', 200, 6, 216, 70, 14, ' | SS_CENTERIMAGE')
    text(t('10進[16進]'), 201, 80, 216, 80, 14, ' | SS_CENTERIMAGE')
    text(t('ピッチベンド'), 202, 6, 238, 60, 12)
    button('U0', 302, 70, 236, 40, 15)
    scrollbar(400, 114, 238, 240, 11)
    button('x0', 301, 360, 236, 30, 15)
    button('♪', 6, 6, 262, 60, 18)
    button(t('■ 音止'), 7, 70, 262, 60, 18)
    button(t('波形加工 ⇒'), 300, 372, 262, 70, 18)
    end()

    # Wave shaping: four sliders, then the R, W and Q groups, each a graph frame
    # with its parameter bars.
    dialog(54, 147, 282, t('波形加工'), '9, "Courier New"')
    for i, label in enumerate([t('強弱'), t('残響'), t('揺らぎ'), t('コーラス')]):
        y = 4 + i * 15
        text(label, -1, 4, y + 2, 32, 10)
        trackbar(400 + i, 36, y, 80, 13)
        text('', 200 + i, 118, y + 2, 26, 10)
    groups = [(207, t('出力変位'), 204, 304, [404, 405, 406]), (208, t('変調'), 205, 305, [407, 408, 409]),
              (209, t('周波数'), 206, 306, [410, 411])]
    for g, (label_id, label, text_id, frame_id, bars) in enumerate(groups):
        y = 66 + g * 64
        text(label, label_id, 4, y, 40, 10)
        text('', text_id, 46, y, 98, 10)
        w(f'  CONTROL "", {frame_id}, "Static", SS_ETCHEDFRAME, 4, {y + 11}, 90, 51')
        for b, bar in enumerate(bars):
            scrollbar(bar, 98 + b * 15, y + 11, 11, 51, vertical=True)
    button('COPY', 300, 4, 262, 44, 15)
    text(t('初期化'), -1, 56, 265, 26, 10)
    for i, letter in enumerate('RWQ'):
        button(letter, 301 + i, 84 + i * 20, 262, 18, 15)
    end()

    # The venue: reverb on the left, chorus on the right, the *ROOM line and
    # the three buttons below.
    dialog(55, 287, 315, t('演奏会場の確認'), '8, "Tahoma"')
    halves = [(214, t(' 残響設定 '), 4, 300,
               [t('(無指定)'), t('大スタジオ'), t('小スタジオ'), t('中スタジオ'), t('硬ホール'), t('軟ホール*'), t('金属エコー'), t('山彦エコー'), t('左右エコー')],
               ['Type', 'L.Pass', 'Level', 'Time', 'F.Back', 'Delay'], 400, 200),
              (215, t(' コーラス設定 '), 146, 309,
               [t('(無指定)'), t('歪コーラス'), t('波コーラス'), t('深コーラス*'), t('密コーラス'), t('混合うねり'), t('干渉うねり'), t('山彦うねり'), t('反射うねり')],
               ['L.Pass', 'Level', 'F.Back', 'Delay', 'Rate', 'Depth', 'Send-R'], 406, 206)]
    for box, title, x, radio, names, sliders, first_slider, first_text in halves:
        w(f'  GROUPBOX "{title}", {box}, {x}, 4, 137, 248')
        for i, name in enumerate(names):
            c, r = divmod(i, 5)
            group = ' | WS_GROUP' if i == 0 else ''
            w(f'  CONTROL "{name}", {radio + i}, "Button", BS_AUTORADIOBUTTON | WS_TABSTOP{group}, {x + 6 + c * 66}, {16 + r * 13}, 64, 11')
        for i, label in enumerate(sliders):
            y = 86 + i * 22
            text(label, -1, x + 6, y + 3, 28, 10)
            trackbar(first_slider + i, x + 34, y, 76, 16, ticks=(first_slider + i) in (400, 401, 406))
            text('', first_text + i, x + 112, y + 3, 20, 10)
    text('', 213, 4, 258, 279, 14, ' | SS_CENTERIMAGE')
    button('PASTE', 500, 4, 280, 60, 18, ', WS_DISABLED')
    button('COPY', 501, 70, 280, 60, 18)
    button('SEND', 502, 136, 280, 60, 18, ', WS_DISABLED')
    end()



w('LANGUAGE LANG_JAPANESE, SUBLANG_DEFAULT')
w('')
dialogs(lambda text: text)
w('LANGUAGE LANG_ENGLISH, SUBLANG_ENGLISH_US')
w('')
dialogs(lambda text: ENGLISH[text])

header = ['// The tool dialogs whose controls follow a grid; written by',
          '// resources/make_dialogs.py.', '#include <commctrl.h>', '']
with open(os.path.join(HERE, 'tool_dialogs.rc'), 'w', encoding='utf-8', newline='\n') as f:
    f.write('\n'.join(header + out))
