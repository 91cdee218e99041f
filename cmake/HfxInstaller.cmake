# hfx_add_installer (placeholder)
