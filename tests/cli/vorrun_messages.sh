#!/usr/bin/env bash
# The message, dialogue, key and sound operations as a user meets them, typed as ALT-F10 local
# key actions: Сообщить's text and its key wait on the dumps, a ЗапросСтр dialogue on the hint
# line and its answer, a key time-out across midnight on the virtual clock, and the tones and
# the bell in the sound log.
# Usage: bash vorrun_messages.sh BUILD_DIR SOURCE_DIR
set -u
source "$2/tests/cli/lib/cli_common.sh"
source "$2/tests/cli/lib/vorrun_common.sh"

# act FORMULA KEYS: defines FORMULA as the action of F5, runs it, then the keys; the run ends
# with the script (100).
act() { run 100 "{SHIFT-ENTER}{ALT-F10}{F5}$1{ENTER}{F5}$2" -S; }

# Сообщить shows its text, waits for a key with the indicator, then the standing text is back.
act "Сообщить('Готово')" "{#SNAP}x{#SNAP}"
[ "$(row 1 0)" = "Готово" ] || fail "message: '$(row 1 0)'"
row 1 2 | grep -q "^ ЖДУ КЛАВИШУ " || fail "indicator while waiting: '$(row 1 2)'"
[ -z "$(row 2 0)" ] || fail "message line after the key: '$(row 2 0)'"

# A standing hint: kept without being shown, then shown by the message lines' redraw.
act "СообщитьЗнач('Подсказка', 1); Сообщить('Ещё'); 1" "{#SNAP}x{#SNAP}"
[ "$(row 1 0)" = "Ещё" ] || fail "second message: '$(row 1 0)'"
[ -z "$(row 1 1)" ] || fail "a kept hint was shown at once: '$(row 1 1)'"

# ЗапросСтр: the prompt on the message line, the default on the hint line; the answer comes
# back to the formula.
act "Сообщить(ЗапросСтр('Имя?', 'ab') && '!', 0); Клавиша()" "{#SNAP}cd{ENTER}{#SNAP}q"
[ "$(row 1 0)" = "Имя?" ] || fail "dialogue prompt: '$(row 1 0)'"
[ "$(row 1 1)" = "ab" ] || fail "dialogue default: '$(row 1 1)'"
[ "$(row 2 0)" = "abcd!" ] || fail "dialogue answer: '$(row 2 0)'"
# ESC leaves the dialogue and the whole action silently.
act "Сообщить(ЗапросСтр('Имя?', 'ab'), 0); Клавиша()" "{ESC}{#SNAP}"
[ -z "$(row 1 0)" ] || fail "message line after ESC: '$(row 1 0)'"
[ -z "$(row 1 1)" ] || fail "hint line after ESC: '$(row 1 1)'"

# Ten units of three seconds armed at 23:59:50 end at 00:00:20: a key at 00:00:05 is read,
# the next wait ends with the time-out (ESC, as Статус (2, 1) asks).
VOR_CLOCK="2024-01-02 23:59:50" act \
  "Статус(2,1); Статус(1,10); Сообщить(Строка(Клавиша()) && ' ' && Строка(Клавиша()), 0); Статус(1,0); Клавиша()" \
  "{#WAIT 15}x{#WAIT 40}{#SNAP}q"
[ "$(row 1 0)" = "120 -1" ] || fail "keys across midnight: '$(row 1 0)'"
row 1 2 | grep -q " 3 янв  0:0" || fail "the clock passed midnight: '$(row 1 2)'"

# Tones and the bell go to the sound log; the bell is also BEL on standard output.
export VOR_SOUND_LOG=$tmp/sound.log
act "Звук(1193, 50, 2386, 10); Звук()" ""
tail -3 sound.log | tr '\n' '|' | grep -qx "tone 1000 50|tone 500 10|beep|" ||
  fail "sound log: $(tr '\n' '|' <sound.log)"
[ "$(od -An -c out.txt | tr -d ' \n')" = '\a\a' ] || fail "bells on stdout: $(od -An -c out.txt)"
unset VOR_SOUND_LOG

# A tone of the wrong form is reported as an error of the action.
act "Звук(1193)" "{#SNAP}"
[ "$(row 1 0)" = "Неправильное число аргументов" ] || fail "odd tone arguments: '$(row 1 0)'"
row 1 1 | grep -q '^Ошибка 272 в рамке' || fail "odd tone arguments hint: '$(row 1 1)'"

finish vorrun_messages
