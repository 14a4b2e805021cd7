# bash completion for afcdesk-cli: commands, their options, local paths, and
# device names from "afcdesk-cli devices" where a DEVICE is expected.
_afcdesk_cli_devices() {
  local demo=$1
  afcdesk-cli $demo devices 2>/dev/null | cut -f1,2 | tr '\t' '\n'
}

_afcdesk_cli() {
  local cur prev words cword
  _init_completion -n : || return

  local commands="devices info ls get put rm mkdir mv apps pair"
  local global="--demo --json --force --all --app --help --version"
  local command="" demo="" word
  for word in "${words[@]:1:cword-1}"; do
    case $word in
      --demo) demo=--demo ;;
      -*) ;;
      *) [ -z "$command" ] && [[ " $commands " == *" $word "* ]] && command=$word ;;
    esac
  done

  if [ "$prev" = --app ]; then
    return
  fi
  if [[ $cur == -* ]]; then
    local options="--demo --help"
    case $command in
      devices) options+=" --watch --json" ;;
      info | apps) options+=" --json" ;;
      ls) options+=" -l --json --app" ;;
      get | put) options+=" --force --all --app" ;;
      rm) options+=" -r --app" ;;
      mkdir) options+=" -p --app" ;;
      mv) options+=" --app" ;;
      "") options=$global ;;
    esac
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    return
  fi
  case $command in
    "")
      COMPREPLY=($(compgen -W "$commands" -- "$cur"))
      ;;
    info | apps | pair)
      local IFS=$'\n'
      COMPREPLY=($(compgen -W "$(_afcdesk_cli_devices "$demo")" -- "$cur"))
      ;;
    get | put)
      # Local paths; a device place is typed as DEVICE:/path.
      _filedir
      ;;
  esac
}
complete -F _afcdesk_cli afcdesk-cli
