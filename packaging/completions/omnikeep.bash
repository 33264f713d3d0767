# bash completion for omnikeep                                     -*- shell-script -*-
# Commands, each command's options, day names for schedule --weekly and method names; paths
# everywhere else.
_omnikeep() {
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion || return
    else
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD-1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi
    local commands="list verify restore backup history find forget schedule mount help"
    local common="--quiet --verbose --help --password-prompt --password-fd --password-command"
    if [ "$cword" -eq 1 ]; then
        COMPREPLY=($(compgen -W "$commands --version --help" -- "$cur"))
        return
    fi
    case $prev in
        --method) COMPREPLY=($(compgen -W "none rle lzh lzh5" -- "$cur")); return ;;
        --weekly) COMPREPLY=($(compgen -W "Mon Tue Wed Thu Fri Sat Sun" -- "$cur")); return ;;
        --to) COMPREPLY=($(compgen -d -- "$cur")); return ;;
        --segment-size) COMPREPLY=($(compgen -W "1440K 650M 700M 2000M" -- "$cur")); return ;;
        --password-fd|--password-command|--as-of|--backup|--keep-last|--keep-daily|--keep-weekly|\
        --keep-monthly|--daily|--name|--exclude) return ;;
        --exclude-file) COMPREPLY=($(compgen -f -- "$cur")); return ;;
    esac
    local options
    case ${words[1]} in
        list|verify) options="--json $common" ;;
        restore) options="--to --overwrite --as-of --backup --dry-run --json $common" ;;
        backup) options="--method --changed --no-subdirs --segment-size --dry-run --protect --json --name --exclude --exclude-file $common" ;;
        history|find) options="--json $common" ;;
        mount) options="$common" ;;
        forget) options="--keep-last --keep-daily --keep-weekly --keep-monthly --dry-run --json $common" ;;
        schedule) options="--daily --weekly --changed --method --password-command --list --remove --help" ;;
        help) COMPREPLY=($(compgen -W "$commands restore-as-of" -- "$cur")); return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
        compopt -o filenames 2>/dev/null
    fi
}
complete -F _omnikeep omnikeep
