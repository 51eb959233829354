# Bridge register model and image pipeline
