# Sourced by the scripts that run vorfix as a user (after cli_common.sh and vorrun_common.sh,
# whose clock and row reader they share): the program, the area tool, and the helpers.
vorfix=$build/bin/vorfix
areatool=$build/tests/tools/areatool

# menu N: the keys that choose the N-th entry of the main menu (the bar starts on the first).
menu() {
  local k="" i
  for ((i = 1; i < $1; i++)); do k="$k{ВНИЗ}"; done
  printf '%s{ENTER}' "$k"
}
# fix CODE KEYS args...: run_keys on vorfix, the key that leaves the description window put
# before the KEYS.
fix() {
  local want=$1 keys=$2; shift 2
  run_keys "$vorfix" "$want" "x$keys" "$@"
}
# The report file in UTF-8 without its CR.
report() { iconv -f CP866 -t UTF-8 rep_clr.mes | tr -d '\r'; }
# expect_in_report TEXT: a line of the report holds TEXT.
expect_in_report() { report | grep -qF -- "$1" || fail "report lacks '$1'"; }
# The report's lines on the three sets of the sample area areatool makes, each found sound.
report_sets() {
  cat <<'SETS'
    Проверяются множества из области с кодом 0...
 -> Порядок с 3 полями,  ключ  <0 1 6>
    Упорядочено по слиянию 1 поля,
    Зарегистрировано с именем "ПО_ИМЕНИ"
    Главное множество имеет имя "ЛЮДИ"
    Сортирующие поля :
       "ИМЯ" по убыванию
    Множество имеет корректную структуру
 -> Подмножество с 3 полями,  ключ  <0 1 7>
    Упорядочено по слиянию 1 поля,
    Зарегистрировано с именем "ВЫБОРКА"
    Главное множество имеет имя "ЛЮДИ"
    Сортирующие поля :
       "НОМЕР" по возрастанию
    Множество имеет корректную структуру
 -> Главное множество с 3 полями,  ключ  <0 1 5>
    Упорядочено по слиянию 1 поля,
    Зарегистрировано с именем "ЛЮДИ"
    ПОЛЕ                 НАЗВАНИЕ            ТИП      ДЛИНА
      1                       НОМЕР           ЦЕЛОЕ    2 байт
      2                         ИМЯ       СТРОКОВОЕ    4 байт
      3                       ТЕКСТ           ТЕКСТ    4 байт
    Сортирующие поля :
       "НОМЕР" по возрастанию
    Множество имеет корректную структуру
SETS
}
