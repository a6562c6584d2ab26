#!/usr/bin/env python3
"""Writes the benchmark mailboxes, the same bytes on every run.

Each mailbox NAME.mbox comes with NAME.plan, one line per message:

    OFFSET LENGTH ATTRIBUTE=SIZE ATTRIBUTE=SIZE ...

OFFSET and LENGTH give the message's bytes in the mailbox (its separator
line up to the blank line before the next separator). The attributes are
the extended attributes Parcelor writes for that message, in its order and
with the sizes of their values; parcelor_floor reads the plan so that it
splits at the same places and writes the same attributes without parsing
anything itself.

Mailboxes (the sizes are those of the full set; --quick makes tiny ones):
    small     20,000 messages of 1 to 5 KB, some body lines start with
              "From " and are false alarms
    double    the same kind of messages, twice as many (the first half is
              the small mailbox), for checking that cost grows linearly
    large     20 messages of 25 MB, mostly base64 attachment lines
    huge      one message of 1 GB
    crlf      the small mailbox with CR LF line ends
    profile   the first 2,000 messages of small, for callgrind
    one       the first message of small, for the cost of starting up
"""

import argparse
import os
import random
import sys

# Raised whenever the mailboxes or their plans change, so that they are made anew.
kVersion = "3"
kFirstDate = 978307200  # Mon Jan  1 00:00:00 2001 UTC

kDays = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]
kMonths = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct",
	"Nov", "Dec"]
kFirstNames = ["Jane", "John", "Ada", "Alan", "Grace", "Linus", "Dennis", "Ken",
	"Barbara", "Edsger", "Donald", "Margaret", "Niklaus", "Frances", "Tony",
	"Radia", "Leslie", "Shafi", "Butler", "Sophie", "Bjarne", "Guido", "Anita",
	"Vint", "Yukihiro"]
kLastNames = ["Roe", "Doe", "Lovelace", "Turing", "Hopper", "Torvalds", "Ritchie",
	"Thompson", "Liskov", "Dijkstra", "Knuth", "Hamilton", "Wirth", "Allen",
	"Hoare", "Perlman", "Lamport", "Goldwasser", "Lampson", "Wilson"]
kDomains = ["example.com", "example.org", "example.net", "mail.example.com",
	"lists.example.org"]
kWords = ("the of and to in is that for it as was with be by on not he this are "
	"or his from at which but have an they you were her she there been one all "
	"we their has would when if so no will more can out about up them some "
	"could into than its time only new other then two may first any like now "
	"my such make over our even most me state after also made many did must "
	"before back see through way where get much go well your know should down "
	"work year because come people just say each those take day good how long "
	"mailbox message server patch release meeting lunch build test review").split()
kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"


def EnvelopeDate(when):
	days = when // 86400
	seconds = when % 86400
	year, month, day = CivilFromDays(days)
	weekday = kDays[(days + 3) % 7]  # 1970-01-01 was a Thursday
	return "%s %s %2d %02d:%02d:%02d %d" % (weekday, kMonths[month - 1], day,
		seconds // 3600, seconds // 60 % 60, seconds % 60, year)


def HeaderDate(when):
	days = when // 86400
	seconds = when % 86400
	year, month, day = CivilFromDays(days)
	weekday = kDays[(days + 3) % 7]
	return "%s, %02d %s %d %02d:%02d:%02d +0000" % (weekday, day, kMonths[month - 1],
		year, seconds // 3600, seconds // 60 % 60, seconds % 60)


def CivilFromDays(days):
	"""Year, month and day of a count of days since 1970-01-01."""
	days += 719468
	era = days // 146097
	dayOfEra = days - era * 146097
	yearOfEra = (dayOfEra - dayOfEra // 1460 + dayOfEra // 36524
		- dayOfEra // 146096) // 365
	dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra // 4 - yearOfEra // 100)
	monthIndex = (5 * dayOfYear + 2) // 153
	day = dayOfYear - (153 * monthIndex + 2) // 5 + 1
	month = monthIndex + 3 if monthIndex < 10 else monthIndex - 9
	return yearOfEra + era * 400 + (1 if month <= 2 else 0), month, day


class Person:
	def __init__(self, generator):
		first = generator.choice(kFirstNames)
		last = generator.choice(kLastNames)
		self.name = first + " " + last
		self.address = "%s.%s@%s" % (first.lower(), last.lower(),
			generator.choice(kDomains))
		form = generator.randrange(3)
		if form == 0:
			self.fromValue = "%s <%s>" % (self.name, self.address)
		elif form == 1:
			self.fromValue = "%s (%s)" % (self.address, self.name)
		else:
			self.fromValue = "\"%s, %s\" <%s>" % (last, first, self.address)
			self.name = "%s, %s" % (last, first)


def StringAttribute(name, value):
	return (name + "#CSTR", len(value.encode()) + 1)


def HeaderLines(generator, people, when, extraHeaders):
	"""The envelope and header lines of one message and its attribute plan."""
	sender = generator.choice(people)
	recipient = generator.choice(people)
	subject = " ".join(generator.choices(kWords, k=generator.randint(2, 9))).capitalize()
	lines = [
		"From %s %s" % (sender.address, EnvelopeDate(when)),
		"Return-Path: <%s>" % sender.address,
	]
	for hop in range(generator.randint(1, 3)):
		lines.append("Received: from relay%d.%s (relay%d.%s [192.0.2.%d])"
			% (hop, kDomains[hop], hop, kDomains[hop], generator.randrange(1, 255)))
		lines.append("\tby mx.example.com with ESMTP id %08X; %s"
			% (generator.getrandbits(32), HeaderDate(when)))
	lines.append("Message-ID: <%d.%08X@%s>" % (when, generator.getrandbits(32),
		kDomains[0]))
	lines.append("Date: " + HeaderDate(when))
	lines.append("From: " + sender.fromValue)
	lines.append("To: " + recipient.fromValue)
	attributes = [("BEOS:TYPE#MIMS", 13), ("MAIL:when#TIME", 4)]
	mime = generator.random() < 0.8
	cc = generator.random() < 0.3
	reply = generator.random() < 0.2
	priority = generator.random() < 0.1
	ccValue = generator.choice(people).fromValue if cc else ""
	if cc:
		lines.append("Cc: " + ccValue)
	if reply:
		lines.append("Reply-To: " + sender.address)
	lines.append("Subject: " + subject)
	if mime:
		lines.append("MIME-Version: 1.0")
		attributes.append(StringAttribute("MAIL:mime", "1.0"))
	lines.extend(extraHeaders)
	if priority:
		lines.append("X-Priority: 3 (Normal)")
	lines.append("X-Mailer: Benchmark Mailer 1.0")
	lines.append("")
	attributes.append(("MAIL:header_length#LONG", 4))
	attributes.append(("MAIL:content_length#LONG", 4))
	attributes.append(("MAIL:read#LONG", 4))
	# The subjects have no reply prefixes: the thread is the subject.
	attributes.append(StringAttribute("MAIL:thread", subject))
	attributes.append(StringAttribute("MAIL:from", sender.fromValue))
	attributes.append(StringAttribute("MAIL:name", sender.name))
	attributes.append(StringAttribute("MAIL:to", recipient.fromValue))
	if reply:
		attributes.append(StringAttribute("MAIL:reply", sender.address))
	attributes.append(StringAttribute("MAIL:subject", subject))
	if cc:
		attributes.append(StringAttribute("MAIL:cc", ccValue))
	if priority:
		attributes.append(StringAttribute("MAIL:priority", "3 (Normal)"))
	attributes.append(("MAIL:status#CSTR", 5))
	return lines, attributes


def TextLine(generator):
	if generator.random() < 0.02:
		# Starts like an envelope but is none: a false alarm for Parcelor.
		return "From " + " ".join(generator.choices(kWords, k=generator.randint(3, 10)))
	return " ".join(generator.choices(kWords, k=generator.randint(4, 12)))


class MailboxWriter:
	def __init__(self, path, lineEnd):
		self.file = open(path + ".mbox", "wb")
		self.plan = open(path + ".plan", "w")
		self.lineEnd = lineEnd.encode()
		self.offset = 0

	def Write(self, lines, attributes, bodyChunks=()):
		"""Writes one message: lines, then the raw chunks, then a blank line."""
		start = self.offset
		data = self.lineEnd.join(line.encode() for line in lines) + self.lineEnd
		self.file.write(data)
		self.offset += len(data)
		for chunk in bodyChunks:
			self.file.write(chunk)
			self.offset += len(chunk)
		self.plan.write("%d %d %s\n" % (start, self.offset - start,
			" ".join("%s=%d" % attribute for attribute in attributes)))
		self.file.write(self.lineEnd)
		self.offset += len(self.lineEnd)

	def Close(self):
		self.file.close()
		self.plan.close()


def People(generator):
	return [Person(generator) for _ in range(500)]


def WriteSmall(path, count, lineEnd, seed=20261222):
	generator = random.Random(seed)
	people = People(generator)
	writer = MailboxWriter(path, lineEnd)
	when = kFirstDate
	for _ in range(count):
		when += generator.randint(1, 900)
		lines, attributes = HeaderLines(generator, people, when, [])
		lines.append("Hello,")
		lines.append("")
		target = generator.randint(1000, 5000)
		size = sum(len(line) + 1 for line in lines)
		while size < target:
			line = TextLine(generator)
			lines.append(line)
			size += len(line) + 1
		writer.Write(lines, attributes)
	writer.Close()


def Base64Block(generator, lineEnd, lineCount):
	"""lineCount attachment lines of 76 characters, as bytes."""
	lines = ["".join(generator.choices(kBase64, k=76)) for _ in range(lineCount)]
	return (lineEnd.join(lines) + lineEnd).encode()


def WriteLarge(path, count, messageBytes, lineEnd):
	generator = random.Random(1222)
	people = People(generator)
	block = Base64Block(generator, lineEnd, 1024)
	writer = MailboxWriter(path, lineEnd)
	when = kFirstDate
	for index in range(count):
		when += generator.randint(1, 90000)
		lines, attributes = HeaderLines(generator, people, when,
			["Content-Type: multipart/mixed; boundary=\"part%d\"" % index])
		lines += ["--part%d" % index, "Content-Type: text/plain", "",
			"The attachment follows.", "", "--part%d" % index,
			"Content-Type: application/octet-stream",
			"Content-Transfer-Encoding: base64", ""]
		chunks = []
		size = 0
		while size + len(block) <= messageBytes:
			chunks.append(block)
			size += len(block)
		chunks.append(("--part%d--" % index).encode() + lineEnd.encode())
		writer.Write(lines, attributes, chunks)
	writer.Close()


def Generate(workdir, quick, names):
	scale = 100 if quick else 1
	megabyte = 1024 * 1024
	cases = {
		"small": lambda path: WriteSmall(path, 20000 // scale, "\n"),
		"double": lambda path: WriteSmall(path, 40000 // scale, "\n"),
		"large": lambda path: WriteLarge(path, 20, 25 * megabyte // scale, "\n"),
		"huge": lambda path: WriteLarge(path, 1, 1024 * megabyte // scale, "\n"),
		"crlf": lambda path: WriteSmall(path, 20000 // scale, "\r\n"),
		"profile": lambda path: WriteSmall(path, 2000 // scale, "\n"),
		"one": lambda path: WriteSmall(path, 1, "\n"),
	}
	os.makedirs(workdir, exist_ok=True)
	for name, write in cases.items():
		if names is not None and name not in names:
			continue
		path = os.path.join(workdir, name)
		stamp = path + ".done"
		if os.path.exists(stamp) and open(stamp).read() == kVersion:
			continue
		print("Generating %s.mbox" % path, file=sys.stderr)
		write(path)
		with open(stamp, "w") as file:
			file.write(kVersion)


def Main():
	parser = argparse.ArgumentParser(description=__doc__,
		formatter_class=argparse.RawDescriptionHelpFormatter)
	parser.add_argument("--workdir", default="/tmp/parcelor-bench")
	parser.add_argument("--quick", action="store_true",
		help="tiny mailboxes, one hundredth of the full size")
	parser.add_argument("--mailboxes", help="comma-separated names of the mailboxes to "
		"write (default: all)")
	arguments = parser.parse_args()
	names = None
	if arguments.mailboxes is not None:
		names = arguments.mailboxes.split(",")
	Generate(arguments.workdir, arguments.quick, names)


if __name__ == "__main__":
	Main()
