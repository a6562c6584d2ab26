# bash completion for Parcelor (and parcelor, the same program):
#     Parcelor [OPTIONS] InputFile [OutputDirectory]
# Options after "-", a number after -j and --lock-wait, the mailbox as a
# file and the output directory as a directory.

_parcelor()
{
	local current=${COMP_WORDS[COMP_CWORD]}
	local previous=${COMP_WORDS[COMP_CWORD - 1]}
	local options="-h --help -V --version -q --quiet -l --list -z --null --lenient
		--strict -u --update -j --jobs --sync --keep-status --keep-damaged --mboxrd
		--lock-wait --no-lock"
	COMPREPLY=()
	case $previous in
		-j | --jobs)
			mapfile -t COMPREPLY < <(compgen -W "1 2 4 8 16" -- "$current")
			return
			;;
		--lock-wait)
			mapfile -t COMPREPLY < <(compgen -W "0 10 60" -- "$current")
			return
			;;
	esac

	# The operands before this word: not options, not the value of -j or
	# --lock-wait, and every word after "--".
	local index operands=0 ended=0
	for ((index = 1; index < COMP_CWORD; index++)); do
		local word=${COMP_WORDS[index]}
		if [[ $ended == 0 && $word == -- ]]; then
			ended=1
		elif [[ $ended == 0 && ($word == -j || $word == --jobs || $word == --lock-wait) ]]; then
			((index++))
		elif [[ $ended == 1 || $word != -?* ]]; then
			((operands++))
		fi
	done

	if [[ $ended == 0 && $current == -* ]]; then
		mapfile -t COMPREPLY < <(compgen -W "$options" -- "$current")
		return
	fi
	compopt -o filenames 2>/dev/null
	if ((operands == 0)); then
		mapfile -t COMPREPLY < <(compgen -f -- "$current")
	else
		mapfile -t COMPREPLY < <(compgen -d -- "$current")
	fi
}
complete -F _parcelor Parcelor parcelor
