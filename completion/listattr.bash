# bash completion for listattr:
#     listattr [-l] [--json] [-a NAME]... [-r] [--] FILE...
# Options after "-", the attribute names that Parcelor writes after -a, and
# files or directories as operands.

_listattr()
{
	local current=${COMP_WORDS[COMP_CWORD]}
	local options="-l --json -a --attribute -r --recursive -h --help -V --version"
	local names="BEOS:TYPE MAIL:when MAIL:mime MAIL:header_length MAIL:content_length
		MAIL:from MAIL:name MAIL:to MAIL:reply MAIL:subject MAIL:cc MAIL:priority
		MAIL:status"
	COMPREPLY=()

	# bash also splits words at ':', which attribute names hold, so the
	# name and the word before it are taken from the line itself, split at
	# white space only.
	local line=${COMP_LINE:0:COMP_POINT}
	local -a words
	read -ra words <<<"$line"
	local whole="" before=${words[-1]-}
	if [[ $line != *[[:space:]] ]]; then
		whole=${words[-1]}
		before=${words[-2]-}
	fi
	if [[ $before == -a || $before == --attribute ]]; then
		mapfile -t COMPREPLY < <(compgen -W "$names" -- "$whole")
		# bash replaces only the part after the last ':'.
		local colon=${whole%"${whole##*:}"}
		COMPREPLY=("${COMPREPLY[@]#"$colon"}")
		return
	fi

	local index
	for ((index = 1; index < COMP_CWORD; index++)); do
		[[ ${COMP_WORDS[index]} == -- ]] && break
	done
	if ((index == COMP_CWORD)) && [[ $current == -* ]]; then
		mapfile -t COMPREPLY < <(compgen -W "$options" -- "$current")
		return
	fi
	compopt -o filenames 2>/dev/null
	mapfile -t COMPREPLY < <(compgen -f -- "$current")
}
complete -F _listattr listattr
