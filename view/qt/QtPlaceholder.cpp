// Qt parts of the view.
