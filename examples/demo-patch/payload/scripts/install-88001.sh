#!/bin/sh
echo "post-install: refreshing the catalog index"
exit 0
