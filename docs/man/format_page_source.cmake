# Writes OUTPUT: the manual page source of the database source format, that is a title block
# (page name, section, TITLE) and a NAME section, then the document SOURCE unchanged.
file(READ ${SOURCE} _document)
file(WRITE ${OUTPUT} "% MPX-MDB 5 \"${TITLE}\" \"File formats\"\n\n"
                     "# NAME\n\nmpx-mdb - the source format of the Q770 model database\n\n"
                     "${_document}")
