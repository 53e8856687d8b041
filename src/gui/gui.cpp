// The GUI library; its parts are added by the folders below.
