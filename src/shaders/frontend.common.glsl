// "frontend": the built-in title and pause screens' flat shapes. Its
// OpenGL text is fixed in frontend.vert and frontend.frag; this and the
// _vk stages give the Vulkan form the same block. Nothing tests depth, so
// the clip depth is left as it is.
RHI_PARAMS_BEGIN(FeParams)
RHI_PARAM(0, mat4, uMVP)
RHI_PARAM(64, vec4, uColor)
RHI_PARAMS_END
